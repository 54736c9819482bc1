#include "engine/upload/upload_sessions.h"

#include "engine/hashing/sha256.h"
#include "platform/diagnostics.h"
#include "platform/settings_store.h"

#include <algorithm>
#include <chrono>

namespace trovane {

namespace {

// Each file's part, in batch order.
QString signaturePart(const UploadFile& file)
{
    return fileSignaturePart(file.relativePath.value_or(file.fileName), file.sizeBytes,
                             file.modifiedMilliseconds);
}

QStringList signatureParts(const QList<UploadFile>& files)
{
    QStringList parts;
    parts.reserve(files.size());
    for (const UploadFile& file : files)
        parts.append(signaturePart(file));
    return parts;
}

void feed(Sha256Stream& digest, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    digest.update(utf8.constData(), utf8.size());
}

} // namespace

QString fileSignaturePart(const QString& name, qint64 sizeBytes, std::optional<qint64> modifiedMilliseconds)
{
    const QString time = modifiedMilliseconds ? QString::number(*modifiedMilliseconds) : QString();
    // Joined by hand: a name may itself hold "%2".
    return name + QLatin1Char(':') + QString::number(sizeBytes) + QLatin1Char(':') + time;
}

QString fileSetSignature(const QList<UploadFile>& files)
{
    QStringList parts = signatureParts(files);
    std::sort(parts.begin(), parts.end());
    return parts.join(QLatin1Char('|'));
}

QString uploadSessionKey(QStringList parts, const QrPeer& peer)
{
    // Sorted by UTF-16 code unit, so every device sorts the same texts the same way.
    std::sort(parts.begin(), parts.end());
    // The digest of "{deviceId}|{signature}", fed piece by piece: a batch of a
    // hundred thousand files would otherwise build the joined text three times
    // over (tens of MB) only to hash it.
    Sha256Stream digest;
    feed(digest, peer.deviceId + QLatin1Char('|'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            digest.update("|", 1);
        feed(digest, parts[i]);
    }
    return QStringLiteral("session_") + digest.hexDigest().left(16);
}

QString uploadSessionKey(const QList<UploadFile>& files, const QrPeer& peer)
{
    return uploadSessionKey(signatureParts(files), peer);
}

QString uploadSessionKey(const UploadFileSource& files, const QrPeer& peer)
{
    QStringList parts;
    parts.reserve(files.count());
    for (qsizetype i = 0; i < files.count(); ++i)
        parts.append(fileSignaturePart(files.batchNameAt(i), files.sizeAt(i), files.modifiedAt(i)));
    return uploadSessionKey(std::move(parts), peer);
}

StoredSession sessionFor(SettingsStore& store, const QList<UploadFile>& files, const QrPeer& peer)
{
    StoredSession session;
    session.key = uploadSessionKey(files, peer);
    session.id = store.text(session.key).value_or(QString());
    if (!session.id.isEmpty())
        return session;
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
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
