#include "host/single_instance.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#ifdef Q_OS_WIN
#include <QtGlobal>
#else
#include <unistd.h>
#endif

namespace trovane {

namespace {

// The hand-over is one QDataStream-framed string list, answered by one byte.
constexpr char acknowledgement = '\x06';
// Arguments are paths; a peer that sends more than this is not a Trovane start.
constexpr qint64 largestHandOver = 4 * 1024 * 1024;

} // namespace

SingleInstance::SingleInstance(QString serverName, QObject* parent)
    : QObject(parent), m_serverName(std::move(serverName))
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverNameFor(const QString& profileDirectory)
{
    const QByteArray profile = QDir(profileDirectory).absolutePath().toUtf8();
    const QByteArray digest = QCryptographicHash::hash(profile, QCryptographicHash::Sha256).toHex().left(16);
#ifdef Q_OS_WIN
    // Pipe names are machine-wide: the user's name keeps two users' windows apart.
    const QString user = qEnvironmentVariable("USERNAME");
#else
    const auto user = ::getuid();
#endif
    return QStringLiteral("trovane-%1-%2").arg(user).arg(QString::fromLatin1(digest));
}

bool SingleInstance::handOver(const QStringList& arguments, int timeoutMilliseconds)
{
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(timeoutMilliseconds))
        return false;
    QByteArray message;
    {
        QDataStream out(&message, QIODevice::WriteOnly);
        out << arguments;
    }
    QByteArray framed;
    {
        QDataStream out(&framed, QIODevice::WriteOnly);
        out << message;
    }
    socket.write(framed);
    if (!socket.waitForBytesWritten(timeoutMilliseconds))
        return false;
    // Taken only once the first instance says so: a dying one must not swallow them.
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(timeoutMilliseconds))
            return false;
    }
    return socket.read(1) == QByteArray(1, acknowledgement);
}

bool SingleInstance::listen()
{
    // Listening with access options replaces an existing socket file, even a live one,
    // so ask first whether an instance answers there.
    QLocalSocket probe;
    probe.connectToServer(m_serverName);
    if (probe.waitForConnected(1000))
        return false;
    // Whatever is left there is a crashed instance's socket.
    QLocalServer::removeServer(m_serverName);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_serverName))
        return false;
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::accept()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->bytesAvailable() > largestHandOver) {
                socket->abort();
                return;
            }
            QDataStream stream(socket);
            stream.startTransaction();
            QByteArray message;
            stream >> message;
            if (!stream.commitTransaction())
                return; // the rest is still on its way
            QStringList arguments;
            QDataStream in(message);
            in >> arguments;
            socket->write(QByteArray(1, acknowledgement));
            socket->flush();
            Q_EMIT argumentsReceived(arguments);
        });
    }
}

} // namespace trovane
