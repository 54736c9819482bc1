#pragma once

#include "engine/identity/qr_peer.h"
#include "engine/upload/upload_file.h"
#include "engine/upload/upload_file_source.h"

#include <QList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace trovane {

class SettingsStore;

// "{name}:{sizeBytes}:{modifiedMilliseconds}" per file (the relative path when
// there is one, else the file name; the time empty when unknown), sorted and
// joined with "|": the same files in any order sign the same.
QString fileSetSignature(const QList<UploadFile>& files);

// A batch's signature, file by file in any order. The parts are written one
// after another into one text and sorted as views of it: a hundred thousand
// parts made as strings of their own cost more in allocation than the sort and
// the digest together, and the key is asked before a batch starts.
class BatchSignature final
{
public:
    explicit BatchSignature(qsizetype fileCount) { m_spans.reserve(size_t(fileCount)); }
    // One file's part: "{name}:{sizeBytes}:{modifiedMilliseconds}".
    void add(QStringView name, qint64 sizeBytes, std::optional<qint64> modifiedMilliseconds);
    // The parts sorted and joined with "|".
    QString text() const;
    // "session_" and 16 hex digits of SHA-256("{deviceId}|{text()}").
    QString key(const QrPeer& peer) const;

private:
    void appendNumber(qint64 value);
    std::vector<QStringView> sortedParts() const;
    // Hands the sorted parts, joined with "|" after `run`, to `take` a run at a
    // time: each run but the last holds at least `runLength` characters and
    // ends between whole parts, so none splits a character.
    void joinRuns(QString run, qsizetype runLength, const std::function<void(const QString&)>& take) const;

    QString m_text;
    std::vector<std::pair<qsizetype, qsizetype>> m_spans; // start and length in m_text
};

// The settings key under which a batch's session id waits until the batch is
// sent completely: its signature's key.
QString uploadSessionKey(const QList<UploadFile>& files, const QrPeer& peer);
QString uploadSessionKey(const UploadFileSource& files, const QrPeer& peer);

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
