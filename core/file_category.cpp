/*
 * Classifies files purely by name: nothing here opens a file or checks that it exists.
 * fileExtension reduces a name to its lower-case extension, categoryExtensions holds the fixed
 * list for each category, and the image, video, filter and icon questions are lookups of the one
 * in the other. mimeTypeFor uses the extension alone, without the lists, and keeps the only state
 * that changes, a small cache for each thread.
 */
#include "core/file_category.h"

#include <QHash>

#include <array>

namespace trovane {

namespace {

// The order in which fileIcon searches. `all` is left out because its list is empty and could
// never match.
constexpr std::array categoriesWithSets{FileCategory::photos, FileCategory::videos, FileCategory::docs,
                                        FileCategory::audio};

} // namespace

// The returned reference stays valid after the call, since the lists are function statics built on
// first use. Entries have to be lower case: the lookups compare case-sensitively against the
// lower-cased result of fileExtension.
const QStringList& categoryExtensions(FileCategory category)
{
    static const QStringList none;
    static const QStringList photos{QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
                                    QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("gif"),
                                    QStringLiteral("webp"), QStringLiteral("bmp"),  QStringLiteral("tif"),
                                    QStringLiteral("tiff")};
    static const QStringList videos{QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("m4v"),
                                    QStringLiteral("avi"), QStringLiteral("mkv"), QStringLiteral("webm")};
    static const QStringList docs{
        QStringLiteral("pdf"),     QStringLiteral("doc"), QStringLiteral("docx"), QStringLiteral("txt"),
        QStringLiteral("md"),      QStringLiteral("rtf"), QStringLiteral("xls"),  QStringLiteral("xlsx"),
        QStringLiteral("csv"),     QStringLiteral("ppt"), QStringLiteral("pptx"), QStringLiteral("pages"),
        QStringLiteral("numbers"), QStringLiteral("key"), QStringLiteral("json"), QStringLiteral("xml")};
    static const QStringList audio{QStringLiteral("mp3"), QStringLiteral("m4a"),  QStringLiteral("wav"),
                                   QStringLiteral("aac"), QStringLiteral("flac"), QStringLiteral("ogg"),
                                   QStringLiteral("aif"), QStringLiteral("aiff")};
    switch (category) {
    case FileCategory::photos:
        return photos;
    case FileCategory::videos:
        return videos;
    case FileCategory::docs:
        return docs;
    case FileCategory::audio:
        return audio;
    case FileCategory::all:
        break;
    }
    return none;
}

FileIcon categoryIcon(FileCategory category)
{
    switch (category) {
    case FileCategory::photos:
        return FileIcon::photo;
    case FileCategory::videos:
        return FileIcon::video;
    case FileCategory::docs:
        return FileIcon::document;
    case FileCategory::audio:
        return FileIcon::audio;
    case FileCategory::all:
        break;
    }
    return FileIcon::allFiles;
}

QString fileExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A missing dot gives -1 and a leading one 0, so one comparison covers both. "archive.tar.gz"
    // yields "gz".
    if (dot <= 0 || dot == name.size() - 1)
        return {};
    return name.mid(dot + 1).toLower();
}

bool isImageFile(const QString& name)
{
    return categoryExtensions(FileCategory::photos).contains(fileExtension(name));
}

bool isVideoFile(const QString& name)
{
    return categoryExtensions(FileCategory::videos).contains(fileExtension(name));
}

bool matchesCategory(FileCategory category, const QString& fileName)
{
    // `all` is tested first because its list is empty: a lookup would reject every file, and names
    // without an extension have to pass too.
    return category == FileCategory::all || categoryExtensions(category).contains(fileExtension(fileName));
}

FileIcon fileIcon(const QString& name)
{
    const QString extension = fileExtension(name);
    for (FileCategory category : categoriesWithSets) {
        if (categoryExtensions(category).contains(extension))
            return categoryIcon(category);
    }
    return FileIcon::genericFile;
}

QString mimeTypeFor(const QString& fileName)
{
    const QString extension = fileExtension(fileName);
    if (extension.isEmpty())
        return QStringLiteral("application/octet-stream");
    // A batch of a hundred thousand files has a handful of extensions: each
    // file's type shares one string instead of holding its own copy.
    constexpr qsizetype maxRemembered = 256;
    // One map for each thread, so no lock is needed.
    thread_local QHash<QString, QString> remembered;
    const auto it = remembered.constFind(extension);
    if (it != remembered.cend())
        return *it;
    const QString type = QStringLiteral("application/") + extension;
    // Once the map is full, a new extension still gets its type, built afresh on each call, so
    // unusual names cannot grow the map without limit.
    if (remembered.size() < maxRemembered)
        remembered.insert(extension, type);
    return type;
}

} // namespace trovane
