#pragma once

#include "platform/named_channels.h"

#include <optional>

namespace trovane {

// The camera permission when it is still missing: `denied` when the person
// refused it (asking again is not attempted), else it may still be requested.
struct PermissionGap
{
    bool denied = false;
};

// What is missing before the QR scanner can open; nothing when the permission is
// granted or the platform has nothing to ask (no handler, as on the desktop).
QCoro::Task<std::optional<PermissionGap>> neededCameraPermission(PlatformChannel& permissions);

// Whether the QR scanner may open: at once when nothing is missing, never (and
// without a word) when the person refused it, else after asking, only when the
// answer is "granted".
QCoro::Task<bool> cameraPermissionFor(PlatformChannel& permissions);

} // namespace trovane
