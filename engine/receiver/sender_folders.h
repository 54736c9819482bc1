#pragma once

#include <QHash>
#include <QMutex>
#include <QString>

namespace trovane {

class SettingsStore;

// Which paired device each sender folder below the receipts root belongs to.
// A sender names its folder after itself, and device names repeat (the default
// is the host name): two devices of one name must not write into one folder,
// where the last one's files would replace the other's. The first device to
// use a name keeps the folder of that name (so folders received before keep
// their place); another device of that name gets the name with the start of
// its certificate fingerprint ("Laptop-1a2b3c4d"), the same each time.
// Devices are told apart by the certificate they present, the one thing of
// theirs the receiver checks. Read and claimed from the session readers'
// thread and the event loop alike.
class SenderFolders final
{
public:
    // Reads who owns which folder from `store` (null: nothing is kept).
    explicit SenderFolders(SettingsStore* store);

    // The folder the files of `device` (a certificate fingerprint) announced
    // for `folder` go to. With `claim`, a folder nobody owns becomes the
    // device's. A folder name that names no folder (empty, ".", "..") is given
    // back as it is.
    QString folderFor(const QString& folder, const QString& device, bool claim);
    // Stores the claims made since the last save; on the event loop's thread.
    void save();

private:
    static QString keyOf(const QString& folder);

    SettingsStore* m_store;
    QMutex m_mutex;
    QHash<QString, QString> m_owners; // folder key → device
    bool m_changed = false;
};

} // namespace trovane
