#pragma once

#include <QString>

namespace trovane {

// Where one instance keeps its settings database and which documents folder it
// uses. Two profiles let two instances run side by side on one machine.
struct Profile
{
    QString directory;       // holds the settings database
    QString documentsFolder; // the default receiving folder lives below it

    QString settingsDatabasePath() const;

    // DIR given: settings in DIR, documents in DIR/Documents. Empty: the
    // TROVANE_PROFILE environment variable if set, else the per-user defaults.
    static Profile resolve(const QString& directory = {});
};

} // namespace trovane
