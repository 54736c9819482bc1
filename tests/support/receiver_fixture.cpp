/*
 * Runs a real receiver inside the test process and opens TLS client connections to it. The
 * constructor registers the paired identity, fills a config whose callbacks read the fixture's own
 * members, and waits for the server to start. connect() then pins that server's fingerprint, and
 * call() builds on connect() for single requests.
 */
#include "receiver_fixture.h"

#include <QDir>

#include <qcoro/qcorotask.h>

namespace trovane::test {

const TlsIdentity& pairedIdentity()
{
    static const TlsIdentity identity = generateTlsIdentity(QStringLiteral("paired-sender"));
    return identity;
}

const TlsIdentity& strangerIdentity()
{
    static const TlsIdentity identity = generateTlsIdentity(QStringLiteral("stranger"));
    return identity;
}

ReceiverFixture::ReceiverFixture(ReceiverLimits limits)
{
    paired.insert(pairedIdentity().fingerprint);
    TransferServer::restart();
    ReceiverConfig config;
    config.store = &m_store;
    m_chosenRoot = m_dir.filePath(QStringLiteral("Trovane Receipts"));
    // Both callbacks read the fixture's members when called, so chooseRoot() and edits to `paired`
    // count without a new server. They capture `this`, so the fixture must stay where it was
    // built.
    config.receiptsRoot = [this] { return m_chosenRoot; };
    config.isPairedFingerprint = [this](const QString& fingerprint) { return paired.contains(fingerprint); };
    config.bindAddress = QHostAddress(QStringLiteral("127.0.0.1"));
    config.port = 0;
    config.limits = limits;
    m_server = awaitTask(TransferServer::start(config, QStringLiteral("receiver-device")));
}

ReceiverFixture::~ReceiverFixture()
{
    // Runs while m_store and m_dir still exist, as members are destroyed only after this body.
    TransferServer::restart();
}

std::unique_ptr<HttpClientConnection> ReceiverFixture::connect(const TlsIdentity* identity)
{
    const SslContextPtr context = makeClientContext(identity);
    ClientOptions options;
    // `options` holds a bare pointer; the local `context` keeps it valid until the wait below
    // ends.
    options.context = context.get();
    options.pinnedFingerprint = m_server->fingerprint();
    return awaitTask(HttpClientConnection::open(QStringLiteral("127.0.0.1"), port(), options));
}

ClientResponse ReceiverFixture::call(const QByteArray& method, const QByteArray& target,
                                     const QByteArray& body, const HttpHeaders& headers,
                                     const TlsIdentity* identity)
{
    auto connection = connect(identity);
    return awaitTask(connection->request(method, target, headers, body));
}

nlohmann::json jsonOf(const ClientResponse& response)
{
    // Throws when the body is not valid JSON.
    return nlohmann::json::parse(response.body.toStdString());
}

} // namespace trovane::test
