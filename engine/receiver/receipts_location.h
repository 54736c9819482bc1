#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <optional>

namespace trovane {

class SettingsStore;

// Where received files go: the folder the person chose (on a computer), else
// "Trovane Receipts" in the documents folder.
class ReceiptsLocation final
{
public:
    ReceiptsLocation(SettingsStore& store, QString documentsFolder);

    // The folder that receives files now. A chosen folder that cannot be created
    // silently gives the default (the choice stays stored for next time).
    QString receiptsRoot() const;
    QString receivedFolderPath() const { return receiptsRoot(); }
    QString defaultRoot() const;

    std::optional<QString> desktopReceivedFolderSetting() const;
    // Stores the trimmed path; a blank one goes back to the default. Throws SettingsError.
    void setDesktopReceivedFolderSetting(const QString& path);

    // "HOME", or "USERPROFILE" only when "HOME" is not set at all; "" for none.
    static QString
    homeDirectoryPath(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

    // The first of name, "stem (2).ext" … "stem (20).ext" that nothing occupies
    // in the folder. Throws FileSystemError "Every name for {name} is taken.".
    static QString freeNameIn(const QString& folder, const QString& name);

private:
    SettingsStore& m_store;
    QString m_documentsFolder;
};

} // namespace trovane
