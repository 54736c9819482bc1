/*
 * Checks how a file name alone decides its extension, icon and category. One table of names drives
 * the extension, icon, image, video and category functions together, so they cannot disagree on a
 * name unnoticed. A second test checks that the icons of the categories differ.
 */
#include "core/file_category.h"

#include <QTest>

using namespace trovane;

class TestFileCategory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void classification_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<FileCategory>("category");
        QTest::addColumn<FileIcon>("icon");
        const auto addRow = [](const char* name, const char* extension, FileCategory category,
                               FileIcon icon) {
            QTest::newRow(name) << QString::fromUtf8(name) << QString::fromLatin1(extension) << category
                                << icon;
        };
        // The extension comes back in lower case, whatever the name uses.
        addRow("X.JPG", "jpg", FileCategory::photos, FileIcon::photo);
        // Only the part after the last dot counts, so "final" is ignored here and "tar" below.
        addRow("clip.final.webm", "webm", FileCategory::videos, FileIcon::video);
        addRow("notes.numbers", "numbers", FileCategory::docs, FileIcon::document);
        addRow("song.Aiff", "aiff", FileCategory::audio, FileIcon::audio);
        // A leading dot starts a hidden name and not an extension; a trailing dot leaves nothing
        // after it. Both give an empty extension and the generic icon.
        addRow(".profile", "", FileCategory::all, FileIcon::genericFile);
        addRow("a.", "", FileCategory::all, FileIcon::genericFile);
        addRow("README", "", FileCategory::all, FileIcon::genericFile);
        addRow("archive.tar.gz", "gz", FileCategory::all, FileIcon::genericFile);
    }

    void classification()
    {
        QFETCH(QString, name);
        QFETCH(QString, extension);
        QFETCH(FileCategory, category);
        QFETCH(FileIcon, icon);
        QCOMPARE(fileExtension(name), extension);
        QCOMPARE(fileIcon(name), icon);
        QCOMPARE(isImageFile(name), category == FileCategory::photos);
        QCOMPARE(isVideoFile(name), category == FileCategory::videos);
        // The category `all` accepts any name, the others just their own: "X.JPG" matches all and
        // photos, and "README", whose own category is all, matches nothing else.
        for (FileCategory each : {FileCategory::all, FileCategory::photos, FileCategory::videos,
                                  FileCategory::docs, FileCategory::audio})
            QCOMPARE(matchesCategory(each, name), each == FileCategory::all || each == category);
    }

    void everyCategoryHasItsOwnIcon()
    {
        // Starts with the generic icon, so five categories must add five new ones to reach six. A
        // category that shared an icon, or used the generic one, would leave the set smaller.
        QSet<FileIcon> icons{FileIcon::genericFile};
        for (FileCategory each : {FileCategory::all, FileCategory::photos, FileCategory::videos,
                                  FileCategory::docs, FileCategory::audio})
            icons.insert(categoryIcon(each));
        QCOMPARE(icons.size(), 6);
    }
};

QTEST_GUILESS_MAIN(TestFileCategory)
#include "test_file_category.moc"
