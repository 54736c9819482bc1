#pragma once

#include "platform/network_environment.h"
#include "platform/profile.h"
#include "platform/sqlite_settings_store.h"

#include <QStringList>
#include <QTextStream>

#include <memory>

namespace trovane::cli {

// What every verb works with: the chosen profile, its settings store, the
// machine's network view, and the streams.
struct CliContext
{
    Profile profile;
    std::unique_ptr<SqliteSettingsStore> store;
    std::unique_ptr<NetworkEnvironment> network;
    QStringList arguments; // the verb's own arguments
    bool verbose = false;

    QTextStream& out();
    QTextStream& err();
};

// Prints one line and flushes, so pipes see events as they happen.
void printLine(QTextStream& stream, const QString& line);

} // namespace trovane::cli
