#pragma once

#include <QByteArray>
#include <QString>

namespace trovane {

// Which handler a request goes to, in the receiver's order of matching.
struct Route
{
    enum class Kind
    {
        Info,
        Pair,
        SyncVerify,
        CreateSession,
        Upload,
        SessionStatus,
        CancelSession,
        NotFound
    };
    Kind kind = Kind::NotFound;
    QString sessionId; // percent-decoded path segments, for the last three kinds
    QString fileId;

    // Routes that only a paired device may use.
    bool needsPairedSender() const;
};

// `path` is the request target without its query.
Route matchRoute(const QByteArray& method, const QByteArray& path);

} // namespace trovane
