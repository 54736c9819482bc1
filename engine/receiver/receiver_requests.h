#pragma once

#include "engine/receiver/received_file.h"
#include "engine/receiver/reception.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

namespace trovane {

// The body of "/api/session", read into the receiver's records. Names and
// paths already went through the receiver's filters. Throws on a malformed
// body or a member of the wrong type (the receiver answers 500).
struct SessionRequest
{
    QString sessionId; // filtered; may be empty (the receiver then makes one)
    std::vector<std::shared_ptr<ReceivedFile>> files;
};
SessionRequest parseSessionRequest(const QByteArray& body);

// The body of "/api/sync/verify".
struct SyncVerifyRequest
{
    QString folderName;
    QList<SyncFileQuery> files;
};
SyncVerifyRequest parseSyncVerifyRequest(const QByteArray& body);

// The body of "/api/pair": any JSON object.
nlohmann::json parsePairRequest(const QByteArray& body);

} // namespace trovane
