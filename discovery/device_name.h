#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace trovane {

class NetworkEnvironment;
class PlatformChannel;
class SettingsStore;

// The name this device puts in its record, first match wins: the name the
// person chose, the operating system's name from the device channel, the host
// name, "Trovane device". Each is trimmed and bounded (boundedDeviceName). Fails
// only when the store cannot be read or the channel fails in a way other than
// having no handler or reporting an error.
QCoro::Task<QString> loadDeviceName(const SettingsStore& store, PlatformChannel& device,
                                    const NetworkEnvironment& network);

// Stores the person's choice, trimmed and bounded, and returns what was
// stored. Throws SettingsError when the store refuses the write.
QString saveDeviceName(SettingsStore& store, const QString& name);

// Text that came from another device (its name, above all) as it may be shown
// in a dialog or on a terminal: control characters (escape sequences start with
// one) and direction overrides go, so nothing in it is interpreted or reorders
// the text around it.
QString withoutControlCharacters(const QString& text);

// Another device's name for a dialog or a terminal line: without control
// characters and no longer than a name this device would publish.
QString displaySafeName(const QString& name);

} // namespace trovane
