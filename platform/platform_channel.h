#pragma once

#include "platform/errors.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

namespace trovane {

// The native side of a named channel is not installed on this platform.
class MissingChannelHandler : public Error
{
public:
    using Error::Error;
};

// A named method channel to the platform's native side ("trovane/video", ...): a
// method name and an argument map go out, a plain value or a map comes back.
// Fails with MissingChannelHandler when nothing handles the channel and with
// PlatformChannelError when the native side reports an error.
class PlatformChannel
{
public:
    virtual ~PlatformChannel() = default;

    virtual QString name() const = 0;
    virtual QCoro::Task<QVariant> invokeMethod(QString method, QVariantMap arguments) = 0;
};

// The desktop form: the desktop build has no native side for any channel.
class UnhandledChannel final : public PlatformChannel
{
public:
    explicit UnhandledChannel(QString name) : m_name(std::move(name)) {}

    QString name() const override { return m_name; }
    QCoro::Task<QVariant> invokeMethod(QString method, QVariantMap arguments) override;

private:
    QString m_name;
};

} // namespace trovane
