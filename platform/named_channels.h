#pragma once

#include "platform/platform_channel.h"

#include <optional>

namespace trovane {

// The channels whose native side lives in the phone platforms' own code. The
// desktop has none: every call below then takes its fallback, so the desktop
// runs the same paths a phone without that handler would.
namespace channel_names {
inline const QString device = QStringLiteral("trovane/device");
inline const QString permissions = QStringLiteral("trovane/permissions");
} // namespace channel_names

// What the permission channel says of a permission. `unused`: the channel gave
// no usable answer (no native side, a failure, an unexpected text), which means
// there is nothing to ask.
enum class PlatformPermission
{
    granted,
    denied,
    unknown,
    unused,
};

// The device's name as the operating system knows it, trimmed; nothing when the
// channel has no handler, reports an error, or answers no usable text. Any
// other failure is the caller's.
QCoro::Task<std::optional<QString>> channelDeviceName(PlatformChannel& device);

// The camera permission as it stands, and after the operating system asked the
// person. Never fails: every failure of the call is `unused`.
QCoro::Task<PlatformPermission> cameraPermissionStatus(PlatformChannel& permissions);
QCoro::Task<PlatformPermission> requestCameraPermission(PlatformChannel& permissions);

// "granted", "denied" and "unknown" as themselves; anything else `unused`.
PlatformPermission permissionFromAnswer(const QVariant& answer);

} // namespace trovane
