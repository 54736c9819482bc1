#pragma once

#include "await_task.h"
#include "engine/identity/tls_identity.h"
#include "engine/net/http_client.h"
#include "engine/net/tls_context.h"
#include "engine/receiver/receiver_events.h"
#include "engine/receiver/transfer_server.h"
#include "test_support.h"

#include <QSet>
#include <QTemporaryDir>

namespace trovane::test {

// Identities made once per test process (key generation takes a moment).
const TlsIdentity& pairedIdentity();
const TlsIdentity& strangerIdentity();

// A receiver in this process on 127.0.0.1 and a free port, with a temporary
// receipts root; `paired` holds the fingerprints its sender check accepts.
class ReceiverFixture
{
public:
    explicit ReceiverFixture(ReceiverLimits limits = {});
    ~ReceiverFixture();

    TransferServer* server() const { return m_server; }
    QString root() const { return m_server->receiptsRoot(); }
    // As if the person chose another receiving folder while the receiver runs.
    void chooseRoot(const QString& folder) { m_chosenRoot = folder; }
    quint16 port() const { return m_server->port(); }
    QSet<QString> paired;

    // One request on a new connection, presenting `identity` (null: none).
    ClientResponse call(const QByteArray& method, const QByteArray& target, const QByteArray& body = {},
                        const HttpHeaders& headers = {}, const TlsIdentity* identity = &pairedIdentity());
    // An open connection presenting the paired identity, for several requests.
    std::unique_ptr<HttpClientConnection> connect(const TlsIdentity* identity = &pairedIdentity());

private:
    QTemporaryDir m_dir;
    MemorySettingsStore m_store;
    QString m_chosenRoot;
    TransferServer* m_server = nullptr;
};

// The JSON of an answer.
nlohmann::json jsonOf(const ClientResponse& response);

} // namespace trovane::test
