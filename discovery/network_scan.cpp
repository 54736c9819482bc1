#include "discovery/network_scan.h"

#include "engine/net/http_client.h"
#include "engine/net/tls_context.h"
#include "engine/upload/pinned_client.h"
#include "platform/errors.h"
#include "platform/network_environment.h"
#include "protocol/routes.h"

#include <QHostAddress>
#include <QSet>

#include <vector>

namespace trovane {
namespace {

bool isLinkLocal(const QString& address)
{
    return QHostAddress(address).isLinkLocal(); // 169.254.0.0/16 for IPv4
}

// One probe: appends the answer's compact JSON when it passes. Never throws.
QCoro::Task<void> probe(const QString& host, const ScanOptions& options, SSL_CTX* context, QStringList* found)
{
    std::unique_ptr<HttpClientConnection> connection;
    try {
        ClientOptions open;
        open.connectTimeout = options.limit;
        open.context = context;
        open.acceptAnyCertificate = true; // nothing is known of the device yet
        connection = co_await HttpClientConnection::open(host, options.port, open);
        const ClientResponse response =
            co_await exchange(*connection, "GET", protocol::infoPath, nullptr, options.limit);
        if (response.status == 200) {
            const auto answer = nlohmann::ordered_json::parse(
                response.body.constData(), response.body.constData() + response.body.size());
            const auto fingerprint = answer.is_object() ? answer.find("fingerprint") : answer.end();
            const auto name = answer.is_object() ? answer.find("deviceName") : answer.end();
            // The answer must name the very certificate that served it: this is
            // the pin every later connection to the device relies on.
            const bool pinned =
                fingerprint != answer.end() && fingerprint->is_string() &&
                QString::fromStdString(fingerprint->get<std::string>()) == connection->serverFingerprint();
            const bool named = name != answer.end() && name->is_string() && !name->get<std::string>().empty();
            if (pinned && named)
                found->append(QString::fromStdString(answer.dump()));
        }
    } catch (const std::exception&) {
        // Silent, unreachable or not a receiver: not a device of ours.
    }
}

} // namespace

QStringList localSubnetHosts(const NetworkEnvironment& environment)
{
    QStringList candidates;
    QSet<QString> seen;
    const QList<InterfaceAddress> addresses = environment.addresses();
    for (const InterfaceAddress& address : addresses) {
        if (address.loopback || isLinkLocal(address.address))
            continue;
        const QStringList parts = address.address.split(QLatin1Char('.'));
        if (parts.size() != 4)
            continue;
        const QString prefix = parts.mid(0, 3).join(QLatin1Char('.')) + QLatin1Char('.');
        for (int last = 1; last <= 254; ++last) {
            const QString candidate = prefix + QString::number(last);
            if (!seen.contains(candidate)) {
                seen.insert(candidate);
                candidates.append(candidate);
            }
        }
    }
    return candidates;
}

QCoro::Task<QStringList> scanLanReceivers(const NetworkEnvironment& environment, ScanOptions options)
{
    const QStringList candidates = localSubnetHosts(environment);
    QStringList found;
    if (candidates.isEmpty())
        co_return found;
    const SslContextPtr context = makeClientContext(nullptr);
    // Every probe starts at once (each runs to its first wait before the next
    // starts) and appends its answer when it completes, so the list is in
    // completion order.
    std::vector<QCoro::Task<void>> probes;
    probes.reserve(size_t(candidates.size()));
    for (const QString& host : candidates)
        probes.push_back(probe(host, options, context.get(), &found));
    for (auto& task : probes)
        co_await task;
    co_return found;
}

QList<QrPeer> foundPeers(const QStringList& answers, const QString& localDeviceId, const QDateTime& now)
{
    QList<QrPeer> peers;
    for (const QString& answer : answers) {
        try {
            const QrPeer peer = QrPeer::parse(answer, now);
            if (peer.deviceId != localDeviceId)
                peers.append(peer);
        } catch (const std::exception&) {
            // Not a usable record: skipped without a word.
        }
    }
    return peers;
}

} // namespace trovane
