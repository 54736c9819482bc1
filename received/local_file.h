#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// The records of the received listing and of the folder browser. Paths use "/" on
// every platform, so subfolders split the same way on Windows and Linux; screens
// show them with the platform's own separator.

namespace trovane {

struct LocalFile
{
    QString name;
    QString path;
    // Below the listed folder, without a leading separator; for received files the
    // folder path of the views ("Phone/DCIM") and the key of the photo-library marks.
    QString relativePath;
    qint64 size = 0;
    QDateTime modified;

    bool operator==(const LocalFile&) const = default;
};

// One subfolder in a folder view.
struct ReceivedFolder
{
    QString name;
    // Below the receipts root ("Phone/DCIM"); in the folder browser simply the name.
    QString path;
    // Files anywhere below it; 0 in the folder browser, where it is not shown.
    int fileCount = 0;

    bool operator==(const ReceivedFolder&) const = default;
};

// One level of the received tree, computed from the listing alone.
struct ReceivedFolderView
{
    // Directly in the folder, in listing order (newest first).
    QList<LocalFile> files;
    // Sorted by name compared in lower case.
    QList<ReceivedFolder> folders;
};

// One level of a folder for the folder browser.
struct FolderListing
{
    QStringList folders;
    QList<LocalFile> files;
};

} // namespace trovane
