#include "engine/upload/upload_sessions.h"

#include "engine/hashing/sha256.h"
#include "platform/diagnostics.h"
#include "platform/settings_store.h"

#include <algorithm>
#include <chrono>

namespace trovane {

QString fileSetSignature(const QList<UploadFile>& files)
{
    QStringList parts;
    parts.reserve(files.size());
    for (const UploadFile& file : files) {
        const QString name = file.relativePath.value_or(file.fileName);
        const QString time = file.modifiedMilliseconds ? QString::number(*file.modifiedMilliseconds) : QString();
        // Joined by hand: a name may itself hold "%2".
        parts.append(name + QLatin1Char(':') + QString::number(file.sizeBytes) + QLatin1Char(':') + time);
    }
    // UTF-16 code unit order, so every device sorts the same texts the same way.
    std::sort(parts.begin(), parts.end());
    return parts.join(QLatin1Char('|'));
}

QString uploadSessionKey(const QList<UploadFile>& files, const QrPeer& peer)
{
    const QString digest = sha256Hex((peer.deviceId + QLatin1Char('|') + fileSetSignature(files)).toUtf8());
    return QStringLiteral("session_") + digest.left(16);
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
