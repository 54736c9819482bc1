#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace trovane {

// What a Sync profile copies: the device's whole photo library, or one folder
// and everything below it. The stored names are "gallery" and "folder".
enum class SyncSource
{
    gallery,
    folder,
};

// One Sync profile: what to copy and to which paired device. Never edited in
// place; a device found again at another address gets a new profile with the
// same id.
struct SyncConfig
{
    QString id; // a random UUID; keys the profile's checkpoint
    SyncSource source = SyncSource::folder;
    QString peerId;
    std::optional<QString> folderPath; // folder profiles only

    // "Photos/Gallery", or the folder's last name ("Folder" when it has none).
    QString title() const;
    // The same profile sending to another device.
    SyncConfig withPeer(const QString& deviceId) const;

    // Members in the stored order; "folderPath" only when there is one.
    nlohmann::ordered_json toJson() const;
    // Nothing for a value that is not a valid stored profile.
    static std::optional<SyncConfig> fromJson(const nlohmann::json& value);

    bool operator==(const SyncConfig&) const = default;
};

// The last non-empty piece of a path split at "/" and "\"; empty when none.
QString lastPathName(const QString& path);

} // namespace trovane
