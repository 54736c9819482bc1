#include "engine/net/tls_stream.h"

#include "engine/hashing/sha256.h"
#include "engine/identity/qr_peer.h"
#include "platform/errors.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <csignal>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace trovane {
namespace {

int checkIndex()
{
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

QByteArray derOf(X509* cert)
{
    const int size = i2d_X509(cert, nullptr);
    if (size <= 0)
        return {};
    QByteArray der(size, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    i2d_X509(cert, &out);
    return der;
}

// Decides on the leaf certificate alone: its fingerprint must be the pin. Chain
// and validity do not matter, so a certificate that some authority signed is
// refused all the same when it is not the paired one. OpenSSL's own verdict on
// a self-signed certificate is never "OK", so a refusal is remembered here: it
// is the only way to tell a wrong certificate from a connection that broke.
int checkServerCertificate(int, X509_STORE_CTX* store)
{
    if (X509_STORE_CTX_get_error_depth(store) != 0)
        return 1;
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* check = static_cast<ServerCertificateCheck*>(SSL_get_ex_data(ssl, checkIndex()));
    if (check && check->accepts(sha256Hex(derOf(X509_STORE_CTX_get_current_cert(store)))))
        return 1;
    if (check)
        check->mismatched = true;
    return 0;
}

const QString connectionLost = QStringLiteral("the connection was lost");
const QString wrongCertificate = QStringLiteral("the certificate does not match the paired device");
const QString noValidPin = QStringLiteral("no valid certificate fingerprint is paired for this device");

// Suspends the caller and leaves its handle where the stream resumes it from.
// It owns nothing, so copies of it and extra destructions are harmless.
struct ResumeFrom
{
    std::coroutine_handle<>* slot;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) const noexcept { *slot = waiting; }
    void await_resume() const noexcept {}
};

// How long a stream reads without waiting before it lets the event loop run. Data
// that keeps arriving on a fast connection (thousands of small files on loopback)
// never makes a read wait, and the thread's timers, other connections and, in the
// window, its frames would wait for as long as the peer keeps sending; a few
// milliseconds keep a frame's budget while costing the transfer nothing measurable.
constexpr qint64 busySliceMs = 8;

// The most plaintext one TLS record carries.
constexpr size_t maxRecordPlaintext = 16 * 1024;

} // namespace

TlsStream::TlsStream(SSL_CTX* context, Role role, qintptr socketDescriptor, QObject* parent)
    : QObject(parent), m_ssl(SSL_new(context)), m_fd(socketDescriptor)
{
    // A write to a connection the other side closed must fail, not end the process.
#ifndef Q_OS_WIN
    static std::once_flag ignoreSigpipe;
    std::call_once(ignoreSigpipe, [] { std::signal(SIGPIPE, SIG_IGN); });
#endif
    if (!m_ssl) {
        closeSocket();
        throw Error(QStringLiteral("Could not create a TLS connection."));
    }
    // Waits happen on the event loop, never inside a system call.
#ifdef Q_OS_WIN
    u_long nonBlocking = 1;
    ::ioctlsocket(SOCKET(m_fd), FIONBIO, &nonBlocking);
#else
    ::fcntl(int(m_fd), F_SETFL, ::fcntl(int(m_fd), F_GETFL) | O_NONBLOCK);
#endif
    const int on = 1;
    ::setsockopt(int(m_fd), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    SSL_set_fd(m_ssl, int(m_fd));
    if (role == Role::Server) {
        SSL_set_accept_state(m_ssl);
    } else {
        SSL_set_connect_state(m_ssl);
        SSL_set_ex_data(m_ssl, checkIndex(), &m_check);
        SSL_set_verify(m_ssl, SSL_VERIFY_PEER, checkServerCertificate);
    }
    m_readNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    m_writeNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
    m_readNotifier->setEnabled(false);
    m_writeNotifier->setEnabled(false);
    // Notifiers are level-triggered: quiet them until the waiting coroutine has run.
    const auto onReady = [this] {
        m_readNotifier->setEnabled(false);
        m_writeNotifier->setEnabled(false);
        resumeWaiter();
    };
    connect(m_readNotifier, &QSocketNotifier::activated, this, onReady);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, onReady);
    m_waitTimer = new QTimer(this);
    m_waitTimer->setSingleShot(true);
    connect(m_waitTimer, &QTimer::timeout, this, [this] {
        m_timedOut = true;
        resumeWaiter();
    });
    m_pauseTimer = new QTimer(this);
    m_pauseTimer->setSingleShot(true);
    connect(m_pauseTimer, &QTimer::timeout, this, &TlsStream::resumeWaiter);
    m_sinceWait.start();
}

TlsStream::~TlsStream()
{
    closeSocket();
    SSL_free(m_ssl);
}

void TlsStream::closeSocket()
{
    if (m_readNotifier) {
        m_readNotifier->setEnabled(false);
        m_writeNotifier->setEnabled(false);
    }
    if (m_fd >= 0) {
#ifdef Q_OS_WIN
        ::closesocket(SOCKET(m_fd));
#else
        ::close(int(m_fd));
#endif
        m_fd = -1;
    }
}

void TlsStream::abort()
{
    if (m_aborted)
        return;
    m_aborted = true;
    closeSocket();
    resumeWaiter();
}

void TlsStream::resumeWaiter()
{
    const std::coroutine_handle<> waiting = std::exchange(m_waiter, {});
    if (waiting)
        waiting.resume();
}

QCoro::Task<void> TlsStream::waitFor(Want want, Milliseconds timeout)
{
    if (m_aborted || m_fd < 0)
        throw HttpError(QStringLiteral("Connection closed"));
    QSocketNotifier* notifier = want == Want::Read ? m_readNotifier : m_writeNotifier;
    notifier->setEnabled(true);
    m_timedOut = false;
    m_waitTimer->start(timeout);
    co_await ResumeFrom{&m_waiter};
    m_sinceWait.restart();
    m_waitTimer->stop();
    m_readNotifier->setEnabled(false);
    m_writeNotifier->setEnabled(false);
    if (m_aborted)
        throw HttpError(QStringLiteral("Connection closed"));
    if (m_timedOut)
        throw TimeoutError(QStringLiteral("The connection timed out"));
}

bool ServerCertificateCheck::accepts(const QString& fingerprint) const
{
    return acceptAny || (isFingerprint(pin) && fingerprint == pin);
}

void TlsStream::fail(int sslResult, const char* operation)
{
    const int error = SSL_get_error(m_ssl, sslResult);
    const int systemError = errno;
    QString reason;
    if (m_check.mismatched) {
        reason = isFingerprint(m_check.pin) ? wrongCertificate : noValidPin;
    } else if (error == SSL_ERROR_SSL) {
        // OpenSSL 3 reports a peer that went away without close_notify as a
        // protocol error of its own.
        const unsigned long last = ERR_peek_last_error();
        if (ERR_GET_LIB(last) == ERR_LIB_SSL && ERR_GET_REASON(last) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
            reason = connectionLost;
        } else {
            char text[256] = {};
            ERR_error_string_n(last, text, sizeof text);
            reason = QString::fromLatin1(text);
        }
    } else if (error == SSL_ERROR_SYSCALL) {
        const bool lost = systemError == 0 || systemError == ECONNRESET || systemError == EPIPE;
        reason = lost ? connectionLost : systemErrorText(systemError);
    } else if (error == SSL_ERROR_ZERO_RETURN) {
        reason = connectionLost;
    } else {
        reason = QStringLiteral("TLS error %1").arg(error);
    }
    ERR_clear_error();
    throw HttpError(QStringLiteral("TLS %1 failed: %2").arg(QLatin1String(operation), reason));
}

QCoro::Task<void> TlsStream::handshake(Milliseconds timeout)
{
    const bool client = !SSL_is_server(m_ssl);
    // Nothing could be pinned: refuse before a byte goes out, whoever answers.
    if (client && !m_check.acceptAny && !isFingerprint(m_check.pin))
        throw HttpError(QStringLiteral("TLS handshake failed: ") + noValidPin);
    const QDeadlineTimer deadline(timeout);
    for (;;) {
        ERR_clear_error();
        errno = 0;
        const int rc = SSL_do_handshake(m_ssl);
        if (rc == 1)
            break;
        const int error = SSL_get_error(m_ssl, rc);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
            fail(rc, "handshake");
        co_await waitFor(error == SSL_ERROR_WANT_READ ? Want::Read : Want::Write, timeLeft(deadline));
    }
    // The verify callback already refused a wrong certificate; this makes sure a
    // server that showed none at all is refused too.
    if (client && !m_check.accepts(peerFingerprint())) {
        m_check.mismatched = true;
        throw HttpError(QStringLiteral("TLS handshake failed: ") + wrongCertificate);
    }
}

QByteArray TlsStream::peerCertificateDer() const
{
    X509* cert = SSL_get0_peer_certificate(m_ssl);
    return cert ? derOf(cert) : QByteArray();
}

QString TlsStream::peerFingerprint() const
{
    const QByteArray der = peerCertificateDer();
    return der.isEmpty() ? QString() : sha256Hex(der);
}

QCoro::Task<void> TlsStream::yieldAfterBusySlice()
{
    if (m_sinceWait.elapsed() >= busySliceMs && !m_aborted && m_fd >= 0) {
        m_pauseTimer->start(0);
        co_await ResumeFrom{&m_waiter};
        m_pauseTimer->stop();
        m_sinceWait.restart();
    }
}

QCoro::Task<qsizetype> TlsStream::read(char* buffer, qsizetype capacity, Milliseconds timeout)
{
    co_await yieldAfterBusySlice();
    // Readable bytes may hold only part of a record: OpenSSL then asks for more
    // and gives nothing yet, which is not the end of the stream.
    const QDeadlineTimer deadline(timeout);
    qsizetype total = 0;
    while (total < capacity) {
        if (m_aborted)
            throw HttpError(QStringLiteral("Connection closed"));
        ERR_clear_error();
        errno = 0;
        size_t got = 0;
        const int rc = SSL_read_ex(m_ssl, buffer + total, size_t(capacity - total), &got);
        if (rc == 1) {
            total += qsizetype(got);
            // A record shorter than the largest ends what the peer wrote in one go
            // (a request, an answer): what follows, if anything, comes later, and
            // asking the socket now would cost a read that finds nothing.
            if (got < maxRecordPlaintext && !SSL_has_pending(m_ssl))
                co_return total;
            continue;
        }
        const int error = SSL_get_error(m_ssl, rc);
        if (error == SSL_ERROR_ZERO_RETURN || (error == SSL_ERROR_SYSCALL && errno == 0))
            co_return total; // orderly end (or the peer closed without close_notify)
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
            fail(rc, "read");
        if (total > 0)
            co_return total;
        co_await waitFor(error == SSL_ERROR_WANT_READ ? Want::Read : Want::Write, timeLeft(deadline));
    }
    co_return total;
}

QCoro::Task<void> TlsStream::write(const char* data, qsizetype size, Milliseconds timeout)
{
    qsizetype done = 0;
    while (done < size) {
        if (m_aborted)
            throw HttpError(QStringLiteral("Connection closed"));
        ERR_clear_error();
        errno = 0;
        size_t written = 0;
        const int rc = SSL_write_ex(m_ssl, data + done, size_t(size - done), &written);
        if (rc == 1) {
            done += qsizetype(written);
            continue;
        }
        const int error = SSL_get_error(m_ssl, rc);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
            fail(rc, "write");
        co_await waitFor(error == SSL_ERROR_WANT_READ ? Want::Read : Want::Write, timeout);
    }
}

QCoro::Task<void> TlsStream::shutdown(Milliseconds timeout)
{
    if (m_fd >= 0 && !m_aborted) {
        try {
            ERR_clear_error();
            const int rc = SSL_shutdown(m_ssl);
            if (rc < 0 && SSL_get_error(m_ssl, rc) == SSL_ERROR_WANT_WRITE)
                co_await waitFor(Want::Write, timeout);
        } catch (const std::exception&) {
            // The other side may already be gone; closing is all that is left.
        }
    }
    ERR_clear_error();
    closeSocket();
}

} // namespace trovane
