#pragma once

#include <QDateTime>
#include <QString>

namespace trovane {

class SettingsStore;

// A stored value that cannot be read at all (not JSON, or not the kind of
// value its key holds) is moved out of the way before anything writes its key
// again: whatever it held stays in the store for a person or a later version to
// recover, and the next save starts afresh instead of taking it silently.
//
// The value goes under "{key}_unreadable_{yyyyMMdd'T'HHmmss'Z'}" ("_2", "_3"…
// appended when that key is taken) and `key` is removed, so the loss is
// reported once, not at every start. Returns the key the value is kept under;
// throws SettingsError when the store does not take the copy (the value then
// stays where it was).
QString setAsideUnreadable(SettingsStore& store, const QString& key, const QString& text,
                           const QDateTime& now);

// The error a failed restore reports once its value was set aside: why it could
// not be read, and where it is kept.
QString setAsideExplanation(const QString& reason, const QString& keptUnder);

} // namespace trovane
