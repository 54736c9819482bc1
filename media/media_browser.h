#pragma once

#include <QObject>

#include <optional>

namespace trovane {

// The media library as the send pane pages through it. For now it only takes
// the requests to load; the Pictures-folder library fills it in.
class MediaBrowser final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Loads the first page again (not awaited by callers); `askAccess` asks the
    // person for access where the platform needs it.
    void loadMedia(bool askAccess);
    // Where a picture of the library is on disk, when the library knows.
    std::optional<QString> pathOf(const QString& assetId) const;

Q_SIGNALS:
    void loadStarted();
};

} // namespace trovane
