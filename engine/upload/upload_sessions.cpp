#include "engine/upload/upload_sessions.h"

#include "engine/hashing/sha256.h"
#include "platform/diagnostics.h"
#include "platform/settings_store.h"

#include <algorithm>
#include <chrono>

namespace trovane {

namespace {

// Each file's "{name}:{size}:{time}", sorted by UTF-16 code unit, so every
// device sorts the same texts the same way.
QStringList signatureParts(const QList<UploadFile>& files)
{
    QStringList parts;
    parts.reserve(files.size());
    for (const UploadFile& file : files) {
        const QString name = file.relativePath.value_or(file.fileName);
        const QString time = file.modifiedMilliseconds ? QString::number(*file.modifiedMilliseconds) : QString();
        // Joined by hand: a name may itself hold "%2".
        parts.append(name + QLatin1Char(':') + QString::number(file.sizeBytes) + QLatin1Char(':') + time);
    }
    std::sort(parts.begin(), parts.end());
    return parts;
}

void feed(Sha256Stream& digest, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    digest.update(utf8.constData(), utf8.size());
}

} // namespace

QString fileSetSignature(const QList<UploadFile>& files)
{
    return signatureParts(files).join(QLatin1Char('|'));
}

QString uploadSessionKey(const QList<UploadFile>& files, const QrPeer& peer)
{
    // The digest of "{deviceId}|{signature}", fed piece by piece: a batch of a
    // hundred thousand files would otherwise build the joined text three times
    // over (tens of MB) only to hash it.
    Sha256Stream digest;
    feed(digest, peer.deviceId + QLatin1Char('|'));
    const QStringList parts = signatureParts(files);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            digest.update("|", 1);
        feed(digest, parts[i]);
    }
    return QStringLiteral("session_") + digest.hexDigest().left(16);
}

QString sessionIdFor(SettingsStore& store, const QList<UploadFile>& files, const QrPeer& peer)
{
    const QString key = uploadSessionKey(files, peer);
    const QString stored = store.text(key).value_or(QString());
    if (!stored.isEmpty())
        return stored;
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const QString id = QString::number(qint64(micros), 36);
    if (!store.setText(key, id))
        logDiagnostic(QStringLiteral("Trovane could not remember the upload session %1").arg(id));
    return id;
}

void forgetSession(SettingsStore& store, const QList<UploadFile>& files, const QrPeer& peer)
{
    if (!store.remove(uploadSessionKey(files, peer)))
        logDiagnostic(QStringLiteral("Trovane could not forget a finished upload session"));
}

} // namespace trovane
