#include "engine/net/tcp_connect.h"

#include "platform/errors.h"
#include "platform/signal_wait.h"

#include <QElapsedTimer>
#include <QTcpSocket>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace trovane {

QCoro::Task<qintptr> connectTcp(const QString& host, quint16 port, std::chrono::milliseconds timeout,
                                QHostAddress source)
{
    QTcpSocket socket;
    if (!source.isNull() && !socket.bind(source))
        throw HttpError(
            QStringLiteral("Could not bind to %1: %2").arg(source.toString(), socket.errorString()));
    socket.connectToHost(host, port);
    // Wait for the outcome, not only for success: a refused connection must fail
    // at once instead of after the whole time-out.
    QElapsedTimer clock;
    clock.start();
    while (socket.state() != QAbstractSocket::ConnectedState &&
           socket.state() != QAbstractSocket::UnconnectedState) {
        const std::chrono::milliseconds left = timeout - std::chrono::milliseconds(clock.elapsed());
        if (left.count() <= 0)
            break;
        SignalWait changed(&socket, &QAbstractSocket::stateChanged, left);
        co_await changed.done();
    }
    if (socket.state() == QAbstractSocket::UnconnectedState)
        throw HttpError(
            QStringLiteral("Could not connect to %1:%2: %3").arg(host).arg(port).arg(socket.errorString()));
    if (socket.state() != QAbstractSocket::ConnectedState)
        throw TimeoutError(QStringLiteral("Connection to %1:%2 timed out").arg(host).arg(port));
        // The TLS layer drives the socket itself; keep a duplicate and let Qt's go.
#ifdef Q_OS_WIN
    int fd = -1;
    WSAPROTOCOL_INFOW copy;
    if (::WSADuplicateSocketW(SOCKET(socket.socketDescriptor()), ::GetCurrentProcessId(), &copy) == 0) {
        const SOCKET duplicate =
            ::WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &copy, 0, 0);
        if (duplicate != INVALID_SOCKET)
            fd = int(duplicate);
    }
#else
    const int fd = ::dup(int(socket.socketDescriptor()));
#endif
    socket.abort();
    if (fd < 0)
        throw HttpError(QStringLiteral("Could not take over the connection to %1").arg(host));
    co_return fd; // TlsStream sets the socket's options for every connection
}

} // namespace trovane
