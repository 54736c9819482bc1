#pragma once

#include <QString>
#include <QStringList>

// Classifying files by the extension of their name, for the category filters and the
// icons of the received views.

namespace trovane {

// In the order the filters are offered.
enum class FileCategory
{
    all,
    photos,
    videos,
    docs,
    audio
};

// Icon identifiers; the screens map each to an image.
enum class FileIcon
{
    allFiles,
    photo,
    video,
    document,
    audio,
    genericFile
};

// The lower-case extensions of a category, without the dot; empty for `all`, which
// matches every file by rule.
const QStringList& categoryExtensions(FileCategory category);

FileIcon categoryIcon(FileCategory category);

// The text after the last dot, lower-cased; empty when there is no dot or the dot is the
// first or the last character (".profile", "notes.").
QString fileExtension(const QString& name);

// What a file is announced as: "application/{extension}", or
// "application/octet-stream" when the name has no extension.
QString mimeTypeFor(const QString& fileName);

bool isImageFile(const QString& name);
bool isVideoFile(const QString& name);
bool matchesCategory(FileCategory category, const QString& fileName);

// The icon of the first category whose extensions contain the name's, else a generic file.
FileIcon fileIcon(const QString& name);

} // namespace trovane
