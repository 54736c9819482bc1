/*
 * Relays TCP connections to a fixed target and meters only the client-to-target direction. Each
 * accepted client is linked to a socket of its own towards the target; socket signals, allow() and
 * open() all end in pass(), which moves what the budget permits. That budget is one number shared
 * by all links, so a link served earlier can use it up. Replies go back unmetered.
 */
#include "byte_gate.h"

#include <QTcpSocket>

#include <algorithm>

namespace trovane::test {

ByteGate::ByteGate(const QHostAddress& address, quint16 port, const QHostAddress& target, quint16 targetPort)
    : m_target(target), m_targetPort(targetPort)
{
    connect(&m_server, &QTcpServer::newConnection, this, &ByteGate::accept);
    m_server.listen(address, port);
}

ByteGate::~ByteGate()
{
    // A socket going away says so to the other of its link: first nobody listens.
    for (Link& link : m_links) {
        for (QTcpSocket* socket : {link.client, link.target}) {
            socket->disconnect(this);
            socket->abort();
        }
    }
    for (Link& link : m_links) {
        delete link.client;
        delete link.target;
    }
}

void ByteGate::allow(qint64 bytes)
{
    // Replaces what was left instead of adding to it: with 40 bytes unused, allow(100) leaves 100,
    // not 140.
    m_budget = bytes;
    for (Link& link : m_links)
        pass(link);
}

void ByteGate::open()
{
    m_budget.reset();
    for (Link& link : m_links)
        pass(link);
}

bool ByteGate::holding() const
{
    // An empty budget does not equal 0, so an open gate never counts as holding.
    return m_budget == 0 && std::any_of(m_links.cbegin(), m_links.cend(), [](const Link& link) {
               return link.client && link.client->bytesAvailable() > 0;
           });
}

void ByteGate::accept()
{
    while (QTcpSocket* client = m_server.nextPendingConnection()) {
        // A small buffer, so that what the budget holds back stays with the sender.
        client->setReadBufferSize(64 * 1024);
        auto* target = new QTcpSocket;
        m_links.push_back({client, target});
        // A std::list keeps its elements in place, so the lambdas may hold this reference while
        // more links are added.
        Link& link = m_links.back();
        connect(client, &QTcpSocket::readyRead, this, [this, &link] { pass(link); });
        connect(target, &QTcpSocket::connected, this, [this, &link] { pass(link); });
        connect(target, &QTcpSocket::readyRead, this, [&link] {
            if (link.client)
                link.client->write(link.target->readAll());
        });
        connect(client, &QTcpSocket::disconnected, this, [this, &link] { drop(link.target); });
        connect(target, &QTcpSocket::disconnected, this, [this, &link] { drop(link.client); });
        connect(target, &QTcpSocket::errorOccurred, this, [this, &link] { drop(link.client); });
        target->connectToHost(m_target, m_targetPort);
    }
}

void ByteGate::pass(Link& link)
{
    if (!link.client || !link.target || link.target->state() != QAbstractSocket::ConnectedState)
        return;
    qint64 wanted = link.client->bytesAvailable();
    // With 25 bytes waiting and a budget of 10, 10 pass and 15 stay in the client socket.
    if (m_budget)
        wanted = std::min(wanted, *m_budget);
    if (wanted <= 0)
        return;
    const QByteArray bytes = link.client->read(wanted);
    if (m_budget)
        *m_budget -= bytes.size();
    link.target->write(bytes);
}

// One side went: the other follows once what it was given is out.
void ByteGate::drop(QTcpSocket* socket)
{
    if (socket && socket->state() != QAbstractSocket::UnconnectedState)
        socket->disconnectFromHost();
}

} // namespace trovane::test
