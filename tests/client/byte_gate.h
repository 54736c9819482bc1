#pragma once

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

#include <list>
#include <memory>
#include <optional>

class QTcpSocket;

namespace trovane::test {

// A TCP relay in the test's event loop that passes at most a budget of bytes from
// its clients to the target, then holds them until it is given more or opened.
// A sender behind it stops where the test says, however fast the machine runs,
// and the test acts while it waits instead of racing it.
class ByteGate final : public QObject
{
    Q_OBJECT

public:
    ByteGate(const QHostAddress& address, quint16 port, const QHostAddress& target, quint16 targetPort);
    ~ByteGate() override;

    bool listening() const { return m_server.isListening(); }
    // From now on `bytes` more pass, then the clients are held again.
    void allow(qint64 bytes);
    void open();
    // A client has bytes waiting that the budget does not let through.
    bool holding() const;

private:
    struct Link
    {
        QTcpSocket* client = nullptr;
        QTcpSocket* target = nullptr;
    };
    void accept();
    void pass(Link& link);
    void drop(QTcpSocket* socket);

    QTcpServer m_server;
    QHostAddress m_target;
    quint16 m_targetPort;
    std::optional<qint64> m_budget; // none: open
    std::list<Link> m_links;
};

} // namespace trovane::test
