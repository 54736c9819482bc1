#include "platform/named_channels.h"

namespace trovane {
namespace {

QCoro::Task<PlatformPermission> askCamera(PlatformChannel& permissions, const QString& method)
{
    PlatformPermission permission = PlatformPermission::unused;
    // Named, not built inside the co_await: GCC 12 mishandles such temporaries.
    QVariantMap arguments;
    arguments.insert(QStringLiteral("kind"), QStringLiteral("camera"));
    try {
        const QVariant answer = co_await permissions.invokeMethod(method, arguments);
        permission = permissionFromAnswer(answer);
    } catch (const std::exception&) {
        // A platform without the handler (every desktop) or one that failed has
        // nothing to ask: the scanner simply opens.
    }
    co_return permission;
}

} // namespace

QCoro::Task<std::optional<QString>> channelDeviceName(PlatformChannel& device)
{
    std::optional<QString> name;
    try {
        const QString method = QStringLiteral("deviceName");
        const QVariantMap none;
        const QVariant answer = co_await device.invokeMethod(method, none);
        const QString text = answer.typeId() == QMetaType::QString ? answer.toString().trimmed() : QString();
        if (!text.isEmpty())
            name = text;
    } catch (const MissingChannelHandler&) {
        // No native side here: the host name stands in.
    } catch (const PlatformChannelError&) {
        // The native side could not tell: the same.
    }
    co_return name;
}

QCoro::Task<PlatformPermission> cameraPermissionStatus(PlatformChannel& permissions)
{
    co_return co_await askCamera(permissions, QStringLiteral("status"));
}

QCoro::Task<PlatformPermission> requestCameraPermission(PlatformChannel& permissions)
{
    co_return co_await askCamera(permissions, QStringLiteral("request"));
}

PlatformPermission permissionFromAnswer(const QVariant& answer)
{
    if (answer.typeId() != QMetaType::QString)
        return PlatformPermission::unused;
    const QString text = answer.toString();
    if (text == QLatin1String("granted"))
        return PlatformPermission::granted;
    if (text == QLatin1String("denied"))
        return PlatformPermission::denied;
    if (text == QLatin1String("unknown"))
        return PlatformPermission::unknown;
    return PlatformPermission::unused;
}

} // namespace trovane
