/*
 * Turns a batch's file names, sizes and times into a text that ignores file order, hashes it with
 * the peer's device id into a settings key, and keeps a session id under that key. BatchSignature
 * gathers one part per file; text() and key() both read the parts through joinRuns, so they agree
 * on order and separators. sessionFor looks the key up and stores a new id when it finds none;
 * forgetSession removes the entry again.
 */
#include "engine/upload/upload_sessions.h"

#include "engine/hashing/sha256.h"
#include "platform/diagnostics.h"
#include "platform/settings_store.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <limits>
#include <utility>
#include <vector>

namespace trovane {

// A span is kept as offset and length, not as a view, because a later append may move m_text's
// buffer. On an empty signature, "a.txt", 5 and 12 write "a.txt:5:12" and record {0, 10}; the next
// part starts at 10 with no separator between them.
void BatchSignature::add(QStringView name, qint64 sizeBytes, std::optional<qint64> modifiedMilliseconds)
{
    const qsizetype start = m_text.size();
    m_text.append(name).append(QLatin1Char(':'));
    appendNumber(sizeBytes);
    m_text.append(QLatin1Char(':'));
    // An unknown time leaves "a.txt:5:", which stays distinct from a time of 0, "a.txt:5:0".
    if (modifiedMilliseconds)
        appendNumber(*modifiedMilliseconds);
    m_spans.push_back({start, m_text.size() - start});
}

void BatchSignature::appendNumber(qint64 value)
{
    // The longest qint64, -9223372036854775808, takes 20 characters, so to_chars has room and its
    // error code needs no check.
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    m_text.append(QLatin1StringView(digits, written.ptr - digits));
}

std::vector<QStringView> BatchSignature::sortedParts() const
{
    // The views point into m_text, so they hold only until the next add().
    std::vector<QStringView> parts;
    parts.reserve(m_spans.size());
    for (const auto& [start, length] : m_spans)
        parts.push_back(QStringView(m_text).mid(start, length));
    // By UTF-16 code unit, so every device sorts the same texts the same way.
    std::sort(parts.begin(), parts.end());
    return parts;
}

void BatchSignature::joinRuns(QString run, qsizetype runLength,
                              const std::function<void(const QString&)>& take) const
{
    // An empty `run` cannot stand for "no part yet", since it is also empty after each hand-over.
    // With runLength 4, parts "a:1:" and "b:2:" arrive as "a:1:", "|b:2:" and a last empty run.
    bool first = true;
    for (const QStringView part : sortedParts()) {
        if (!std::exchange(first, false))
            run.append(QLatin1Char('|'));
        run.append(part);
        if (run.size() >= runLength) {
            take(run);
            run.clear();
        }
    }
    // Runs even without files, so key() still hashes the device id; `take` must accept an empty
    // run.
    take(run);
}

QString BatchSignature::text() const
{
    QString joined;
    joinRuns({}, std::numeric_limits<qsizetype>::max(), [&joined](const QString& run) { joined += run; });
    return joined;
}

QString BatchSignature::key(const QrPeer& peer) const
{
    // SHA-256 of "{deviceId}|{signature}", fed piece by piece: the joined text of
    // a large batch would be tens of MB only to hash it.
    Sha256Stream digest;
    joinRuns(peer.deviceId + QLatin1Char('|'), 32 * 1024, [&digest](const QString& run) {
        const QByteArray utf8 = run.toUtf8();
        digest.update(utf8.constData(), utf8.size());
    });
    return QStringLiteral("session_") + digest.hexDigest().left(16);
}

namespace {

void addParts(BatchSignature& parts, const QList<UploadFile>& files)
{
    for (const UploadFile& file : files)
        parts.add(file.relativePath.value_or(file.fileName), file.sizeBytes, file.modifiedMilliseconds);
}

} // namespace

QString fileSetSignature(const QList<UploadFile>& files)
{
    BatchSignature parts(files.size());
    addParts(parts, files);
    return parts.text();
}

QString uploadSessionKey(const QList<UploadFile>& files, const QrPeer& peer)
{
    BatchSignature parts(files.size());
    addParts(parts, files);
    return parts.key(peer);
}

// Gives the same key as the list overload only if batchNameAt yields what addParts picks: the
// relative path, else the file name.
QString uploadSessionKey(const UploadFileSource& files, const QrPeer& peer)
{
    BatchSignature parts(files.count());
    for (qsizetype i = 0; i < files.count(); ++i)
        parts.add(files.batchNameAt(i), files.sizeAt(i), files.modifiedAt(i));
    return parts.key(peer);
}

StoredSession sessionFor(SettingsStore& store, const QList<UploadFile>& files, const QrPeer& peer)
{
    StoredSession session;
    session.key = uploadSessionKey(files, peer);
    session.id = store.text(session.key).value_or(QString());
    // A missing entry and an empty stored text are treated alike: both get a new id.
    if (!session.id.isEmpty())
        return session;
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    // In base 36, 1000000 microseconds would read "lfls".
    session.id = QString::number(qint64(micros), 36);
    // Only spares the receiver some work on a batch sent again: one lost at a
    // power cut costs nothing else, and waiting for the disk twice per part
    // would hold up the batch's uploads each time.
    if (!store.setProgressText(session.key, session.id))
        logDiagnostic(QStringLiteral("Trovane could not remember the upload session %1").arg(session.id));
    return session;
}

void forgetSession(SettingsStore& store, const QString& key)
{
    if (!store.removeProgress(key))
        logDiagnostic(QStringLiteral("Trovane could not forget a finished upload session"));
}

} // namespace trovane
