#include "engine/net/tcp_connect.h"

#include "platform/errors.h"

#include <QTcpSocket>

#include <qcoro/qcoroabstractsocket.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace trovane {

QCoro::Task<qintptr> connectTcp(const QString& host, quint16 port, std::chrono::milliseconds timeout)
{
    QTcpSocket socket;
    socket.connectToHost(host, port);
    const bool connected = co_await qCoro(socket).waitForConnected(timeout);
    if (!connected) {
        if (socket.state() != QAbstractSocket::UnconnectedState || socket.error() == QAbstractSocket::SocketTimeoutError)
            throw TimeoutError(QStringLiteral("Connection to %1:%2 timed out").arg(host).arg(port));
        throw HttpError(QStringLiteral("Could not connect to %1:%2: %3").arg(host).arg(port).arg(socket.errorString()));
    }
    // The TLS layer drives the socket itself; keep a duplicate and let Qt's go.
    const int fd = ::dup(int(socket.socketDescriptor()));
    socket.abort();
    if (fd < 0)
        throw HttpError(QStringLiteral("Could not take over the connection to %1").arg(host));
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    co_return fd;
}

} // namespace trovane
