#pragma once

#include "await_task.h"
#include "engine/net/tcp_connect.h"
#include "engine/net/tls_stream.h"
#include "platform/errors.h"
#include "receiver_fixture.h"

#include <chrono>
#include <memory>

namespace trovane::test {

// A raw TLS connection to the receiver, for bytes no well-behaved client sends.
// It presents `identity` (null: no certificate) and comes from `source` (another
// loopback address plays another device). Throws when the receiver refuses it.
class RawClient
{
public:
    explicit RawClient(quint16 port, const TlsIdentity* identity = &pairedIdentity(),
                       const QHostAddress& source = {})
        : m_context(makeClientContext(identity))
    {
        using namespace std::chrono_literals;
        const qintptr fd = awaitTask(connectTcp(QStringLiteral("127.0.0.1"), port, 4000ms, source));
        m_stream = std::make_unique<TlsStream>(m_context.get(), TlsStream::Role::Client, fd);
        m_stream->acceptAnyCertificate();
        awaitTask(m_stream->handshake(4000ms));
    }

    void send(const QByteArray& bytes) { awaitTask(m_stream->write(bytes, std::chrono::milliseconds(4000))); }
    // False when the receiver closed the connection instead of taking the bytes.
    bool trySend(const QByteArray& bytes)
    {
        try {
            send(bytes);
        } catch (const std::exception&) {
            return false;
        }
        return true;
    }

    // Everything the receiver sends until it closes the connection; "<no close>"
    // is appended when `timeout` passes first.
    QByteArray readUntilClosed(std::chrono::milliseconds timeout = std::chrono::milliseconds(10'000))
    {
        return awaitTask(readAll(timeout));
    }

private:
    QCoro::Task<QByteArray> readAll(std::chrono::milliseconds timeout)
    {
        QByteArray all;
        char buffer[4096];
        try {
            for (;;) {
                const qsizetype got = co_await m_stream->read(buffer, sizeof buffer, timeout);
                if (got == 0)
                    break;
                all.append(buffer, got);
            }
        } catch (const TimeoutError&) {
            all.append("<no close>");
        } catch (const std::exception&) {
            // reset: the receiver dropped the connection
        }
        co_return all;
    }

    SslContextPtr m_context;
    std::unique_ptr<TlsStream> m_stream;
};

} // namespace trovane::test
