#pragma once

#include "engine/identity/qr_peer.h"
#include "engine/identity/tls_identity.h"
#include "engine/upload/kept_connection.h"
#include "engine/upload/pinned_client.h"
#include "engine/upload/upload_file.h"

#include <QSet>

namespace trovane {

// The destination's Sync metadata version from its "/api/info" (0 when the
// answer has none, or not as an integer). Addresses are tried in order over the
// pinned connection with this device's certificate; an answer from another
// device id fails that address. Fails with "Could not verify Sync support: {last error}".
QCoro::Task<int>
syncMetadataVersionForPeer(const QrPeer& peer, const TlsIdentity& identity,
                           std::chrono::milliseconds connectTimeout = connect_timeouts::sync);

// The ids among `files` that the destination already holds and that are current
// by name, size and modification time. An empty list asks nothing. The question
// goes over `kept`'s connection when it holds one to this device, which then
// keeps the connection that answered: a run asks once per hundred files. Fails
// with "Could not verify files on {device}: {last error}".
QCoro::Task<QSet<QString>> verifyReceivedSyncFiles(const QList<UploadFile>& files, const QString& folderName,
                                                   const PinnedClient& client, KeptConnection& kept);

} // namespace trovane
