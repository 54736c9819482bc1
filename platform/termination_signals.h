#pragma once

#include <QObject>

class QSocketNotifier;

namespace trovane {

// Turns SIGINT and SIGTERM into a Qt signal on the event loop (the handler only
// writes a byte to a pipe, the one thing a signal handler may safely do).
class TerminationSignals final : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

Q_SIGNALS:
    void requested();

private:
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace trovane
