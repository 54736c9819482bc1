#pragma once

#include "engine/net/tls_context.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <chrono>
#include <coroutine>

typedef struct ssl_st SSL;

namespace trovane {

// What is left of `deadline`, never less than a millisecond: a wait that ends at
// once still runs and times out rather than waiting for ever.
inline std::chrono::milliseconds timeLeft(const QDeadlineTimer& deadline)
{
    return std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime()));
}

// Which server certificates a client stream takes, and whether the server
// showed another one. The verify callback reads it through the connection.
struct ServerCertificateCheck
{
    QString pin;             // lower-case hex SHA-256 the certificate must have
    bool acceptAny = false;  // first contact, before anything is known of the device
    bool mismatched = false; // the server's certificate was refused

    bool accepts(const QString& fingerprint) const;
};

// One TLS connection over a connected, non-blocking socket, driven by the event
// loop. It reads and writes large pieces straight through OpenSSL, which keeps
// bulk transfers close to what the machine's TLS can do.
//
// Every wait has a deadline and fails with TimeoutError; abort() wakes a waiting
// coroutine, which then fails with HttpError. The coroutine that owns the stream
// outlives its waits, so the stream is never destroyed under a waiting caller.
// At most one coroutine waits on a stream at a time.
class TlsStream final : public QObject
{
    Q_OBJECT

public:
    enum class Role
    {
        Server,
        Client
    };
    using Milliseconds = std::chrono::milliseconds;

    // Takes ownership of `socketDescriptor`.
    TlsStream(SSL_CTX* context, Role role, qintptr socketDescriptor, QObject* parent = nullptr);
    ~TlsStream() override;

    // Client only: the handshake fails unless the server's certificate has this
    // fingerprint (lower-case hex SHA-256 of its DER form), whoever issued it.
    // A client stream with no pin, an empty one or a malformed one refuses every
    // server; only acceptAnyCertificate() lets any through.
    void setPinnedFingerprint(const QString& fingerprint) { m_check.pin = fingerprint; }
    // Client only: any certificate is accepted and can be read afterwards (a probe
    // that checks the answer against the certificate that served it).
    void acceptAnyCertificate() { m_check.acceptAny = true; }

    QCoro::Task<void> handshake(Milliseconds timeout);

    // The other side's certificate in DER form; empty when it showed none.
    QByteArray peerCertificateDer() const;
    QString peerFingerprint() const;

    // Reads what has arrived, at most `capacity` bytes, waiting up to `timeout`
    // for the first byte. Returns 0 at the end of the stream.
    QCoro::Task<qsizetype> read(char* buffer, qsizetype capacity, Milliseconds timeout);
    // Writes all bytes, waiting while the connection is full.
    QCoro::Task<void> write(const char* data, qsizetype size, Milliseconds timeout);
    QCoro::Task<void> write(const QByteArray& bytes, Milliseconds timeout)
    {
        return write(bytes.constData(), bytes.size(), timeout);
    }
    // Sends close_notify (best effort) and closes the socket.
    QCoro::Task<void> shutdown(Milliseconds timeout);

    // Drops the connection at once; a waiting coroutine wakes up with an error.
    void abort();

private:
    enum class Want
    {
        Read,
        Write
    };
    QCoro::Task<void> waitFor(Want want, Milliseconds timeout);
    // Lets the event loop run when this stream has kept its thread busy for a while.
    QCoro::Task<void> yieldAfterBusySlice();
    // Resumes the waiting coroutine, if any (the socket is ready, the wait
    // timed out, or the stream was aborted).
    void resumeWaiter();
    [[noreturn]] void fail(int sslResult, const char* operation);
    void closeSocket();

    SSL* m_ssl = nullptr;
    qintptr m_fd = -1;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    QTimer* m_waitTimer = nullptr;
    QTimer* m_pauseTimer = nullptr;
    // Since this stream's coroutine last gave the event loop a turn.
    QElapsedTimer m_sinceWait;
    // The waiting coroutine: kept by the stream, not by an awaiter object, so
    // that a compiler that copies or destroys an awaiter twice cannot leave a
    // dangling resumption behind.
    std::coroutine_handle<> m_waiter;
    bool m_timedOut = false;
    ServerCertificateCheck m_check;
    bool m_aborted = false;
};

} // namespace trovane
