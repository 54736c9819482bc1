#pragma once

#include "engine/net/receiver_limits.h"
#include "engine/receiver/received_file.h"
#include "engine/receiver/reception.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <vector>

namespace trovane {

// Every body is read within the JSON bounds of `limits` (depth and value count,
// checked while the tree is built); the defaults are the running receiver's.
// Each reader throws on a malformed body, a body past a bound, or a member of
// the wrong type (the receiver answers 500).

// The body of "/api/session", read into the receiver's records. Names and
// paths already went through the receiver's filters.
struct SessionRequest
{
    QString sessionId; // filtered; may be empty (the receiver then makes one)
    // The name the sender announced itself under ("" when it gave none); only
    // shown, never trusted: the paired directory's name for the sender comes first.
    QString senderName;
    std::vector<std::shared_ptr<ReceivedFile>> files;
};
// `folderFor` gives the folder below the root that the announced "folderName"
// stands for (none: the name itself).
SessionRequest parseSessionRequest(const QByteArray& body, const ReceiverLimits& limits = {},
                                   const std::function<QString(const QString&)>& folderFor = {});

// The body of "/api/sync/verify". A request may ask about as many files as a
// session may announce; past that, `files` stays empty and the request is refused.
struct SyncVerifyRequest
{
    QString folderName;
    qsizetype askedFiles = 0;
    QList<SyncFileQuery> files;
};
SyncVerifyRequest parseSyncVerifyRequest(const QByteArray& body, const ReceiverLimits& limits = {});

// The body of "/api/pair": any JSON object. Returned by value for the caller
// to move on; a body is never copied.
nlohmann::json parsePairRequest(const QByteArray& body, const ReceiverLimits& limits = {});

} // namespace trovane
