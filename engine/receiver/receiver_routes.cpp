/*
 * Maps a method and a path to the kind of handler. Four fixed paths are compared byte for byte,
 * then a path of five segments is matched on its decoded parts. All else, such as a fixed path
 * with the wrong method, ends as NotFound.
 */
#include "engine/receiver/receiver_routes.h"

#include "protocol/routes.h"

#include <QList>

namespace trovane {
namespace {

QString percentDecoded(const QByteArray& segment)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(segment));
}

} // namespace

// Lists the exceptions, so a kind added to the enum requires a paired sender until it is named
// here.
bool Route::needsPairedSender() const
{
    return kind != Kind::Info && kind != Kind::Pair && kind != Kind::NotFound;
}

Route matchRoute(const QByteArray& method, const QByteArray& path)
{
    using Kind = Route::Kind;
    if (method == "GET" && path == protocol::infoPath)
        return {Kind::Info, {}, {}};
    if (method == "POST" && path == protocol::pairPath)
        return {Kind::Pair, {}, {}};
    if (method == "POST" && path == protocol::syncVerifyPath)
        return {Kind::SyncVerify, {}, {}};
    if (method == "POST" && path == protocol::sessionPath)
        return {Kind::CreateSession, {}, {}};

    // "", "api", "upload" or "session", the session id, the file id or a verb.
    const QList<QByteArray> segments = path.split('/');
    // "/api/upload/s1/f1" splits into "", "api", "upload", "s1" and "f1". Splitting comes before
    // decoding, so an encoded slash (%2F) stays inside its id and adds no segment.
    if (segments.size() != 5 || !segments[0].isEmpty() ||
        percentDecoded(segments[1]) != QLatin1String(protocol::apiSegment))
        return {};
    const QString kind = percentDecoded(segments[2]);
    const QString id = percentDecoded(segments[3]);
    const QString last = percentDecoded(segments[4]);
    if (method == "POST" && kind == QLatin1String(protocol::uploadSegment))
        return {Kind::Upload, id, last};
    if (method == "GET" && kind == QLatin1String(protocol::sessionSegment) &&
        last == QLatin1String(protocol::statusVerb))
        return {Kind::SessionStatus, id, {}};
    if (method == "POST" && kind == QLatin1String(protocol::sessionSegment) &&
        last == QLatin1String(protocol::cancelVerb))
        return {Kind::CancelSession, id, {}};
    return {};
}

} // namespace trovane
