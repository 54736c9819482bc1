#pragma once

#include "platform/platform_channel.h"

#include <QList>

#include <functional>
#include <utility>

namespace trovane {

// A channel whose native side is a function the test supplies; without one it
// behaves like a platform that has no handler.
class ScriptedChannel final : public PlatformChannel
{
public:
    using Handler = std::function<QVariant(const QString& method, const QVariantMap& arguments)>;

    explicit ScriptedChannel(QString name, Handler handler = {})
        : m_name(std::move(name)), m_handler(std::move(handler))
    {
    }

    QString name() const override { return m_name; }
    QCoro::Task<QVariant> invokeMethod(QString method, QVariantMap arguments) override
    {
        m_calls.append({method, arguments});
        if (!m_handler)
            throw MissingChannelHandler(QStringLiteral("No handler on %1").arg(m_name));
        co_return m_handler(method, arguments);
    }

    const QList<std::pair<QString, QVariantMap>>& calls() const { return m_calls; }

private:
    QString m_name;
    Handler m_handler;
    QList<std::pair<QString, QVariantMap>> m_calls;
};

} // namespace trovane
