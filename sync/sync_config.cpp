/*
 * Converts a profile to and from its stored JSON and derives its display title. Reading is all or
 * nothing: a missing or unusable required member yields no profile rather than a partly filled
 * one. The folder path is required for a folder source and optional for a gallery source.
 */
#include "sync/sync_config.h"

#include <QRegularExpression>

namespace trovane {

QString lastPathName(const QString& path)
{
    // Splits at both separators whatever the platform and drops empty pieces, so "/photos/2024/"
    // gives "2024" and "/" gives an empty text.
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    const QStringList pieces = path.split(separators, Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QString() : pieces.constLast();
}

QString SyncConfig::title() const
{
    if (source == SyncSource::gallery)
        return QStringLiteral("Photos/Gallery");
    const QString name = lastPathName(folderPath.value_or(QString()));
    return name.isEmpty() ? QStringLiteral("Folder") : name;
}

SyncConfig SyncConfig::withPeer(const QString& deviceId) const
{
    // Works on a copy, so the id stays the same and the checkpoint stored under it still belongs
    // to the profile.
    SyncConfig moved = *this;
    moved.peerId = deviceId;
    return moved;
}

nlohmann::ordered_json SyncConfig::toJson() const
{
    nlohmann::ordered_json object;
    object["id"] = id.toStdString();
    object["source"] = source == SyncSource::gallery ? "gallery" : "folder";
    object["peerId"] = peerId.toStdString();
    if (folderPath)
        object["folderPath"] = folderPath->toStdString();
    return object;
}

std::optional<SyncConfig> SyncConfig::fromJson(const nlohmann::json& value)
{
    // Treats missing, non-text and empty members alike, so an empty id or peer id rejects the
    // profile.
    const auto nonEmptyText = [&value](const char* member) -> std::optional<QString> {
        const auto it = value.find(member);
        if (it == value.end() || !it->is_string() || it->get<std::string>().empty())
            return std::nullopt;
        return QString::fromStdString(it->get<std::string>());
    };
    if (!value.is_object())
        return std::nullopt;
    SyncConfig config;
    const std::optional<QString> id = nonEmptyText("id");
    const std::optional<QString> peerId = nonEmptyText("peerId");
    const auto source = value.find("source");
    if (!id || !peerId || source == value.end() || !source->is_string())
        return std::nullopt;
    config.id = *id;
    config.peerId = *peerId;
    if (source->get<std::string>() == "folder") {
        config.source = SyncSource::folder;
        config.folderPath = nonEmptyText("folderPath");
        if (!config.folderPath)
            return std::nullopt;
    } else if (source->get<std::string>() == "gallery") {
        config.source = SyncSource::gallery;
        // A gallery profile keeps a stored path, even an empty one, so that `toJson` writes it
        // back; a path of another type is ignored.
        const auto path = value.find("folderPath");
        if (path != value.end() && path->is_string())
            config.folderPath = QString::fromStdString(path->get<std::string>());
    } else {
        return std::nullopt;
    }
    return config;
}

} // namespace trovane
