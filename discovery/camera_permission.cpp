/*
 * Turns the platform's camera status into a yes or no, asking the person only while the status is
 * still unknown.
 */
#include "discovery/camera_permission.h"

namespace trovane {

QCoro::Task<std::optional<PermissionGap>> neededCameraPermission(PlatformChannel& permissions)
{
    const PlatformPermission status = co_await cameraPermissionStatus(permissions);
    std::optional<PermissionGap> gap;
    // Any status other than unknown or denied leaves the gap empty, which callers read as nothing
    // missing.
    if (status == PlatformPermission::unknown)
        gap = PermissionGap{false};
    else if (status == PlatformPermission::denied)
        gap = PermissionGap{true};
    co_return gap;
}

QCoro::Task<bool> cameraPermissionFor(PlatformChannel& permissions)
{
    const std::optional<PermissionGap> gap = co_await neededCameraPermission(permissions);
    bool allowed = !gap;
    // A denied gap skips the request and leaves `allowed` false.
    if (gap && !gap->denied) {
        const PlatformPermission answer = co_await requestCameraPermission(permissions);
        allowed = answer == PlatformPermission::granted;
    }
    co_return allowed;
}

} // namespace trovane
