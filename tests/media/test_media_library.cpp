// The Pictures-folder library (what counts as a picture, the cap, pages, thumbnails),
// the media browser's loading and paging over it or a phone library, and the
// "trovane/video" call.

#include "await_task.h"
#include "file_tree.h"
#include "media/media_assets_model.h"
#include "media/media_browser.h"
#include "media/pictures_folder_library.h"
#include "platform/testing/fake_media_library.h"
#include "platform/testing/scripted_channel.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace trovane;
using namespace trovane::test;

namespace {

// Pictures with distinct times: name i is i minutes old, so newest first is in name order.
void writePictures(const QString& folder, int count, const QString& pattern = QStringLiteral("p%1.jpg"))
{
    // The clock is read once for the whole batch, so file i is exactly 60 * i seconds older than
    // file 0.
    const QDateTime now = QDateTime::currentDateTime();
    // The number is padded to four digits, so 7 gives p0007.jpg and sorting by name agrees with
    // sorting by number for up to 10,000 files.
    for (int i = 0; i < count; ++i)
        writeFile(folder, pattern.arg(i, 4, 10, QLatin1Char('0')), "x", now.addSecs(-60 * i));
}

// Reduces each asset to its bare file name, because the ids are full paths inside a temporary
// folder whose name changes with every run. The separators are normalised first, since an id may
// hold native ones.
QStringList names(const QList<MediaAsset>& assets)
{
    QStringList result;
    for (const MediaAsset& asset : assets)
        result.append(QFileInfo(QDir::fromNativeSeparators(asset.id)).fileName());
    return result;
}

// Encodes in memory, so that a data row can put the bytes under a file name of its choice, even
// one whose extension does not match them.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The hook keeps the pointer and copies the list each time it is asked, so a test can change the
// list while the browser is alive. The list must therefore outlive the browser. Null stands for no
// received names.
MediaBrowserHooks libraryHooks(QStringList* receivedNames = nullptr)
{
    MediaBrowserHooks hooks;
    hooks.showsLibrary = [] { return true; };
    hooks.receivedLoading = [] { return false; };
    hooks.receivedNames = [receivedNames] { return receivedNames ? *receivedNames : QStringList(); };
    return hooks;
}

} // namespace

class TestMediaLibrary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void whatCounts_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("images");
        QTest::addColumn<int>("videos");
        // Case must not matter: JPG and Png make two images, MOV and 3GP two videos.
        QTest::newRow("upper-case extensions")
            << QStringList{"A.JPG", "b.Png", "clip.MOV", "c.3GP"} << 2 << 2;
        // Only x.jpg counts. The first name starts with a dot, README has no extension, and in
        // "jpg" the whole name is the word, with no dot before it.
        QTest::newRow("hidden and dot-less names")
            << QStringList{".hidden.jpg", "README", "jpg", "x.jpg"} << 1 << 0;
        // Both .heic files have a picture's extension, but a.heic lies inside a .photoslibrary
        // folder, whose contents are left out, so the count is one.
        QTest::newRow("other kinds and photo-library packages")
            << QStringList{"doc.pdf", "song.mp3", "My.photoslibrary/originals/a.heic", "ok.heic"} << 1 << 0;
        // Files one and two folders deep both count, so the scan has to descend.
        QTest::newRow("nested folders") << QStringList{"2023/June/a.webp", "2023/b.mkv"} << 1 << 1;
    }
    void whatCounts()
    {
        QFETCH(QStringList, files);
        QFETCH(int, images);
        QFETCH(int, videos);
        QTemporaryDir pictures;
        for (const QString& file : files)
            writeFile(pictures.path(), file);
        PicturesFolderLibrary library(pictures.path());
        QCOMPARE(awaitTask(library.access()), MediaAccess::granted);
        QCOMPARE(awaitTask(library.count(false, MediaKind::image)), images);
        QCOMPARE(awaitTask(library.count(false, MediaKind::video)), videos);
        // Without a kind, images and videos are counted together.
        QCOMPARE(awaitTask(library.count(false, std::nullopt)), images + videos);
        // With the first argument true the count is zero although the folder holds files, in
        // keeping with hasAlbum() being false below.
        QCOMPARE(awaitTask(library.count(true, std::nullopt)), 0);
        QVERIFY(!awaitTask(library.hasAlbum()));
    }

    void aMissingFolderIsUnsupported()
    {
        QTemporaryDir temp;
        // The temporary folder exists but its Pictures child is never created. Counting must then
        // give zero rather than fail.
        PicturesFolderLibrary library(temp.filePath("Pictures"));
        QCOMPARE(awaitTask(library.access()), MediaAccess::unsupported);
        QCOMPARE(awaitTask(library.count(false, std::nullopt)), 0);
        // The braces matter: with round brackets this line would declare a function instead of an
        // object. This case asks through request(), so both ways of learning the access are
        // covered.
        PicturesFolderLibrary none{QString()};
        QCOMPARE(awaitTask(none.request()), MediaAccess::unsupported);
    }

    void theScanStopsAtTheCap()
    {
        QTemporaryDir pictures;
        // 500 files more than the cap, so a scan without a limit would count 4500 and fail.
        writePictures(pictures.path(), 4500);
        PicturesFolderLibrary library(pictures.path());
        QCOMPARE(awaitTask(library.count(false, std::nullopt)), 4000);
    }

    void pages_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("first");
        QTest::addColumn<int>("size");
        // 250 files at 100 a page: page 0 starts at file 0, page 2 at file 200 with 50 left, and
        // page 3 would start at 300, beyond the last file.
        QTest::newRow("first") << 0 << "p0000.jpg" << 100;
        QTest::newRow("third, shorter") << 2 << "p0200.jpg" << 50;
        QTest::newRow("past the end") << 3 << "" << 0;
    }
    void pages()
    {
        QFETCH(int, page);
        QFETCH(QString, first);
        QFETCH(int, size);
        QTemporaryDir pictures;
        writePictures(pictures.path(), 250);
        PicturesFolderLibrary library(pictures.path());
        const QList<MediaAsset> items = awaitTask(library.page(false, std::nullopt, page, 100));
        QCOMPARE(items.size(), size);
        // value(0) gives an empty string for an empty list, so the row past the end can share this
        // check with the others.
        QCOMPARE(names(items).value(0), first);
        if (size == 50)
            QCOMPARE(names(items).last(), QString("p0249.jpg"));
    }

    void thumbnails_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QImage image(440, 330, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        // The expected width is 220 and the height follows the picture's shape: 330 * 220 / 440 =
        // 165.
        QTest::newRow("png") << encoded(image, "PNG") << "a.png" << QSize(220, 165);
        QTest::newRow("jpeg, upper case") << encoded(image, "JPG") << "B.JPG" << QSize(220, 165);
        // scaled() ignores the aspect ratio by default, so this picture is exactly 110 by 50.
        // Doubling it to the width of 220 gives a height of 100.
        QTest::newRow("small images are scaled up")
            << encoded(image.scaled(110, 50), "PNG") << "small.png" << QSize(220, 100);
        // A default QSize is invalid, which marks the rows where no thumbnail is expected.
        QTest::newRow("not an image") << QByteArray("garbage") << "broken.jpg" << QSize();
        // The bytes are a readable PNG, so it is the .mp4 name and not a decoding failure that
        // leads to no thumbnail.
        QTest::newRow("videos get none here") << encoded(image, "PNG") << "clip.mp4" << QSize();
    }
    void thumbnails()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QTemporaryDir pictures;
        const QString path = writeFile(pictures.path(), name, bytes);
        PicturesFolderLibrary library(pictures.path());
        const std::optional<QByteArray> thumbnail = awaitTask(library.thumbnail(path));
        QCOMPARE(thumbnail.has_value(), size.isValid());
        if (thumbnail) {
            // QBuffer wants a non-const array. The reader opens the buffer for reading only, so
            // the thumbnail itself is not changed.
            QBuffer buffer(const_cast<QByteArray*>(&*thumbnail));
            QImageReader reader(&buffer);
            // The thumbnail is a PNG whatever the source was, which the JPEG row shows.
            QCOMPARE(reader.format(), QByteArray("png"));
            QCOMPARE(reader.size(), size);
        }
    }

    void savingCopiesIntoTheProductFolder()
    {
        QTemporaryDir temp;
        const QString pictures = temp.filePath("Pictures");
        // The name is already taken in the target folder, so the saved copy has to become "a
        // (2).jpg" and leave the older file in place.
        writeFile(pictures, "Trovane/a.jpg", "older");
        const QString received = writeFile(temp.path(), "received/a.jpg", "new");
        PicturesFolderLibrary library(pictures);
        // Counting before the save makes the library scan once. The count of 2 at the end then
        // shows that a saved picture is noticed even after an earlier scan.
        QCOMPARE(awaitTask(library.count(false, std::nullopt)), 1);
        awaitTask(library.saveImage(received, "a.jpg"));
        QCOMPARE(readAll(QDir(pictures).filePath("Trovane/a (2).jpg")), QByteArray("new"));
        QCOMPARE(awaitTask(library.count(false, std::nullopt)), 2);
    }

    // Every load reads the folder afresh: pictures added since appear without a restart.
    void aReloadRescans()
    {
        QTemporaryDir pictures;
        writePictures(pictures.path(), 3);
        auto owned = std::make_unique<PicturesFolderLibrary>(pictures.path());
        // Ownership moves to the browser when it calls the factory, so this plain pointer is kept
        // for reading scans() and is valid only while the browser holds the library. The factory
        // can hand the library over just once.
        PicturesFolderLibrary* library = owned.get();
        UnhandledChannel video(QStringLiteral("trovane/video"));
        MediaBrowser browser([&owned]() -> std::unique_ptr<MediaLibrary> { return std::move(owned); }, video,
                             libraryHooks());
        awaitTask(browser.loadMedia());
        QCOMPARE(browser.mediaCounts().total, 3);
        writeFile(pictures.path(), "new.png");
        awaitTask(browser.loadMedia());
        QCOMPARE(browser.mediaCounts().total, 4);
        QCOMPARE(browser.mediaAssets().size(), 4);
        // Two loads make exactly two scans, so the counts and the page of one load come from the
        // same reading of the folder.
        QCOMPARE(library->scans(), 2);
    }

    void pagingFollowsUpOnceThenWaitsForScrolling()
    {
        FakeMediaLibrary* library = nullptr;
        UnhandledChannel video(QStringLiteral("trovane/video"));
        LibraryLimits limits;
        // 25 assets at 10 a page make pages of 10, 10 and 5. The tiny delay lets an unwanted
        // follow-up show itself within the 20 ms wait below.
        limits.mediaPageSize = 10;
        limits.followUpDelay = std::chrono::milliseconds(1);
        MediaBrowser browser(
            [&library]() -> std::unique_ptr<MediaLibrary> {
                auto fake = std::make_unique<FakeMediaLibrary>();
                // The pointer stays null until the browser has called the factory, so the test
                // uses it only after the first load.
                library = fake.get();
                fake->setAccess(MediaAccess::granted);
                const QDateTime now = QDateTime::currentDateTime();
                for (int i = 0; i < 25; ++i)
                    fake->addAsset(
                        MediaAsset{QStringLiteral("id%1").arg(i), MediaKind::image, now.addSecs(-i), now});
                return fake;
            },
            video, libraryHooks(), limits);
        MediaAssetsModel model(browser);
        awaitTask(browser.loadMedia());
        // A full first page: no automatic follow-up.
        QCOMPARE(model.rowCount(), 10);
        QTest::qWait(20);
        QCOMPARE(library->pageCalls(), 1);
        // The 15 assets left need two more pages, so the third call must add no rows.
        awaitTask(browser.loadMoreMedia());
        awaitTask(browser.loadMoreMedia());
        awaitTask(browser.loadMoreMedia());
        QCOMPARE(model.rowCount(), 25);
        QVERIFY(!browser.moreMedia());
        QCOMPARE(model.data(model.index(0), MediaAssetsModel::AssetIdRole).toString(), QString("id0"));

        // A short library continues once by itself, then knows there is no more.
        library->addAsset(MediaAsset{"v1", MediaKind::video, QDateTime::currentDateTime(), {}});
        // Calls are counted from here on, since the paging above has already made some.
        const int callsBefore = library->pageCalls();
        // Changing the filter starts a load that gives the test nothing to await, so the end is
        // polled for. One video falls short of a page of 10, so a second call follows by itself
        // and finds nothing: two calls in all.
        browser.setMediaFilter(MediaBrowser::Filter::videos);
        QTRY_VERIFY(!browser.moreMedia());
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(library->pageCalls(), callsBefore + 2);
    }

    void aStaleAlbumFilterFallsBackToAll()
    {
        UnhandledChannel video(QStringLiteral("trovane/video"));
        MediaBrowser browser(
            [] {
                auto fake = std::make_unique<FakeMediaLibrary>();
                fake->setAnswerToRequest(MediaAccess::limited);
                fake->addAsset(MediaAsset{"a", MediaKind::image, QDateTime::currentDateTime(), {}});
                return std::unique_ptr<MediaLibrary>(std::move(fake));
            },
            video, libraryHooks());
        // The filter is chosen before anything is loaded and no album is set up on the fake. The
        // load must switch to all and list the one picture instead of showing an empty album.
        browser.setMediaFilter(MediaBrowser::Filter::album);
        awaitTask(browser.loadMedia(true));
        QCOMPARE(browser.mediaAccess(), MediaAccess::limited);
        QCOMPARE(browser.mediaFilter(), MediaBrowser::Filter::all);
        QCOMPARE(browser.mediaAssets().size(), 1);
    }

    void receivedNamesChangingReloads()
    {
        QTemporaryDir pictures;
        writePictures(pictures.path(), 1);
        QStringList received{"a.jpg"};
        UnhandledChannel video(QStringLiteral("trovane/video"));
        MediaBrowser browser([&pictures] { return std::make_unique<PicturesFolderLibrary>(pictures.path()); },
                             video, libraryHooks(&received));
        awaitTask(browser.loadMedia());
        // The other name pattern keeps p0000.jpg from being overwritten, so the folder now holds 1
        // + 2 = 3 pictures.
        writePictures(pictures.path(), 2, QStringLiteral("q%1.jpg"));
        // The names are still just a.jpg, so this notice must not cause a reload. The wait gives a
        // wrong one time to happen, and the old total of 1 shows that none did.
        browser.receivedListingChanged();
        QTest::qWait(50);
        QCOMPARE(browser.mediaCounts().total, 1);
        // Now the names differ from those of the last load, so the same notice leads to a reload
        // that finds all three pictures.
        received.append("b.jpg");
        browser.receivedListingChanged();
        QTRY_COMPARE(browser.mediaCounts().total, 3);
    }

    void videoFrames_data()
    {
        QTest::addColumn<bool>("handled");
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<bool>("frame");
        // -1 stands for a frame whose length is unknown, and fills the column in rows without a
        // frame.
        QTest::addColumn<qint64>("durationMs");
        const QVariantMap bytesOnly{{"bytes", QByteArray("png")}};
        QVariantMap withDuration = bytesOnly;
        withDuration.insert("durationMs", 1500);
        QVariantMap zeroDuration = bytesOnly;
        zeroDuration.insert("durationMs", 0);
        QVariantMap textDuration = bytesOnly;
        textDuration.insert("durationMs", QString("1500"));
        QTest::newRow("no handler") << false << QVariant() << false << qint64(-1);
        QTest::newRow("bytes and length") << true << QVariant(withDuration) << true << qint64(1500);
        QTest::newRow("a zero length is unknown") << true << QVariant(zeroDuration) << true << qint64(-1);
        QTest::newRow("a length as text is unknown") << true << QVariant(textDuration) << true << qint64(-1);
        // The value under "bytes" is text and not a byte array, so the answer counts as no frame.
        QTest::newRow("no bytes") << true << QVariant(QVariantMap{{"bytes", QString("png")}}) << false
                                  << qint64(-1);
        QTest::newRow("not a map") << true << QVariant(42) << false << qint64(-1);
    }
    void videoFrames()
    {
        QFETCH(bool, handled);
        QFETCH(QVariant, answer);
        QFETCH(bool, frame);
        QFETCH(qint64, durationMs);
        // Left empty in the "no handler" row, so that the channel has nothing to answer with.
        ScriptedChannel::Handler handler;
        if (handled)
            handler = [answer](const QString&, const QVariantMap&) { return answer; };
        ScriptedChannel channel(QStringLiteral("trovane/video"), handler);
        MediaBrowser browser([] { return std::make_unique<FakeMediaLibrary>(); }, channel, libraryHooks());
        const std::optional<VideoFrame> got = awaitTask(browser.videoFrame("/v/clip.mp4"));
        // Asked once, then cached for the life of the browser.
        awaitTask(browser.videoFrame("/v/clip.mp4"));
        // This holds in the failing rows too: an answer without a frame is remembered and not
        // asked for again.
        QCOMPARE(channel.calls().size(), 1);
        QCOMPARE(channel.calls().first().first, QString("frame"));
        QCOMPARE(channel.calls().first().second,
                 (QVariantMap{{"path", QString("/v/clip.mp4")}, {"width", 320}}));
        QCOMPARE(got.has_value(), frame);
        if (got)
            QCOMPARE(got->duration ? got->duration->count() : qint64(-1), durationMs);
    }
};

// Runs without a GUI application, which is enough for QImage. The .moc include below is needed
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestMediaLibrary)
#include "test_media_library.moc"
