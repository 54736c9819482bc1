#pragma once

#include "platform/failure.h"

#include <QObject>

#include <optional>

namespace trovane {

class ReceiptsLocation;

// The received-files listing and the receiving folder. For now it knows the
// folder; reading the listing and placing received files come with the
// received-files screens.
class ReceivedLibrary final : public QObject
{
    Q_OBJECT

public:
    explicit ReceivedLibrary(ReceiptsLocation& location, QObject* parent = nullptr);

    // Reads the chosen receiving folder.
    MaybeFailure loadDesktopReceivedFolder();
    std::optional<QString> receivingFolderPath() const { return m_receivingFolderPath; }

    // Reads the listing again (not awaited by callers).
    void refreshLibrary();
    // Hands a newly received file to its place (the phone's photo library); a
    // computer keeps it where it landed.
    void placeReceivedFile(const QString& fileName);

Q_SIGNALS:
    void refreshStarted();

private:
    ReceiptsLocation& m_location;
    std::optional<QString> m_receivingFolderPath;
};

} // namespace trovane
