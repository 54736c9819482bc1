#pragma once

#include "engine/identity/qr_peer.h"
#include "engine/upload/upload_file.h"
#include "engine/upload/upload_file_source.h"

#include <QList>
#include <QStringList>

#include <optional>

namespace trovane {

class SettingsStore;

// "{name}:{sizeBytes}:{modifiedMilliseconds}" per file (the relative path when
// there is one, else the file name; the time empty when unknown), sorted and
// joined with "|": the same files in any order sign the same.
QString fileSetSignature(const QList<UploadFile>& files);

// One file's part of the signature: "{name}:{sizeBytes}:{modifiedMilliseconds}".
QString fileSignaturePart(const QString& name, qint64 sizeBytes, std::optional<qint64> modifiedMilliseconds);

// The settings key under which a batch's session id waits until the batch is
// sent completely: "session_" and 16 hex digits of SHA-256("{deviceId}|{signature}").
QString uploadSessionKey(const QList<UploadFile>& files, const QrPeer& peer);
QString uploadSessionKey(const UploadFileSource& files, const QrPeer& peer);
// The same from the files' signature parts, in any order.
QString uploadSessionKey(QStringList parts, const QrPeer& peer);

// A batch's session as the store holds it.
struct StoredSession
{
    QString key;
    QString id;
};

// The stored session id of the batch, or a new one (microseconds since 1970 in
// base 36) stored at once, so that a failed batch sent again resumes the session.
StoredSession sessionFor(SettingsStore& store, const QList<UploadFile>& files, const QrPeer& peer);
void forgetSession(SettingsStore& store, const QString& key);

} // namespace trovane
