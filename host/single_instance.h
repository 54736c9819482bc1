#pragma once

#include <QObject>
#include <QStringList>

class QLocalServer;

namespace trovane {

// One window per user session and profile. The first start listens on a local socket;
// a later start hands its arguments over and exits, and the first brings its window
// forward and queues the files among them.
class SingleInstance final : public QObject
{
    Q_OBJECT

public:
    explicit SingleInstance(QString serverName, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Per user and profile, so two profiles run side by side (tests, benchmarks).
    static QString serverNameFor(const QString& profileDirectory);

    // Gives `arguments` to the running instance; true when it took them.
    bool handOver(const QStringList& arguments, int timeoutMilliseconds = 3000);

    // Becomes the instance that later starts hand over to. A socket left by a crashed
    // instance is taken over; a live one that appeared meanwhile is not (false).
    bool listen();

Q_SIGNALS:
    void argumentsReceived(const QStringList& arguments);

private:
    void accept();

    QString m_serverName;
    QLocalServer* m_server = nullptr;
};

} // namespace trovane
