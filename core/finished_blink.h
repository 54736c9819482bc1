#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

namespace trovane {

// The short signal after the last transfer settles: active for two seconds,
// extended when it starts again meanwhile.
class FinishedBlink final : public QObject
{
    Q_OBJECT

public:
    explicit FinishedBlink(std::chrono::milliseconds duration = std::chrono::seconds(2),
                           QObject* parent = nullptr);

    void start();
    void dispose();
    bool active() const { return m_active; }

Q_SIGNALS:
    void changed();

private:
    QTimer m_timer;
    bool m_active = false;
};

} // namespace trovane
