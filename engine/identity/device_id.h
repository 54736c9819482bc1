#pragma once

#include <QString>

namespace trovane {

class SettingsStore;

// The permanent device id: read, or made as a random UUID, and written back.
// Throws SettingsError when it cannot be stored.
QString loadDeviceId(SettingsStore& store);

} // namespace trovane
