/*
 * Checks how transfers are worded, measured, listed, stored and queued, using values built in
 * memory and, for one case, a temporary file. The first group feeds a TransferItem with counts and
 * reports, then compares the texts, speeds and fractions computed from it. The next group drives a
 * TransferHistory with batches of receiver events, and passes rows through TransferHistoryStore
 * into a second history, with an in-memory store and a fake clock in place of the real ones. The
 * last tests turn picked files into an upload batch and make the paths of one session distinct.
 * Each test builds its own objects, so none depends on another having run.
 */
#include "app/send_queue.h"
#include "core/formatting.h"
#include "core/transfer_history.h"
#include "core/transfer_history_store.h"
#include "core/transfer_texts.h"
#include "core/upload_payload.h"
#include "engine/receiver/received_file.h"
#include "engine/receiver/session_paths.h"
#include "l10n/localization_lookup.h"
#include "platform/errors.h"
#include "test_support.h"

#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>

using namespace trovane;

namespace {

TransferItem row(TransferStatus status, int filesDone, int fileCount, double progress = 0.4)
{
    TransferItem item;
    item.title = QStringLiteral("3 files");
    item.deviceName = QStringLiteral("Laptop");
    item.status = status;
    item.filesDone = filesDone;
    item.fileCount = fileCount;
    item.progress = progress;
    item.totalBytes = 3 * 1024 * 1024;
    item.bytesTransferred = 1024 * 1024;
    item.currentFileName = QStringLiteral("b.jpg");
    item.currentFileSent = 512;
    item.currentFileSize = 2048;
    return item;
}

// The path has no extension while the name gets ".jpg", so the id "selected" gives
// "/pictures/selected" and "selected.jpg". The path lookup in sendQueueAndPayload relies on that
// exact form. Nothing exists at these paths; the size is only what the record claims.
PickedFile entry(const QString& id, qint64 size, bool outgoing = true)
{
    PickedFile file;
    file.id = id;
    file.file =
        FileRecord{QStringLiteral("/pictures/") + id, id + QStringLiteral(".jpg"), std::nullopt, size};
    file.outgoing = outgoing;
    return file;
}

} // namespace

// Qt Test finds the tests by their being private slots, and pairs a slot with the one of the same
// name ending in _data. That one runs first and the test then runs once for each row it added.
// Renaming one of a pair without the other leaves the test without its columns, and QFETCH fails.
// The column names and types must also match the QFETCH lines exactly.
class TestTransferRows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void texts_data()
    {
        QTest::addColumn<TransferItem>("item");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("language");
        // Titles and messages hold characters outside ASCII, such as the middle dot and the Arabic
        // words, so they are decoded as UTF-8. Decoding them as Latin-1 would turn each such
        // character into several wrong ones. English is the default language, which only the
        // translated rows override.
        const auto addRow = [](const char* name, const TransferItem& item, const char* title,
                               const char* message, QStringList lines, const char* language = "en") {
            QTest::newRow(name) << item << QString::fromUtf8(title) << QString::fromUtf8(message) << lines
                                << QString::fromLatin1(language);
        };
        // With several files in flight the title becomes the count, and a second line shows the
        // current file. The size in the message is the total, 3.0 MB, not the 1.0 MB sent so far.
        addRow("a batch on its way", row(TransferStatus::transferring, 1, 3), "1/3 files",
               "Sent to Laptop · 1/3 files · 3.0 MB",
               {QStringLiteral("1.0 MB / 3.0 MB"), QStringLiteral("512 B / 2.0 KB · b.jpg")});
        // A single file keeps its own title, and both the file count and the line for the current
        // file are dropped, since they would only repeat the overall figures.
        addRow("one file on its way", row(TransferStatus::transferring, 0, 1), "3 files",
               "Sent to Laptop · 3.0 MB", {QStringLiteral("1.0 MB / 3.0 MB")});
        addRow("complete", row(TransferStatus::complete, 3, 3, 1), "3 files",
               "Sent to Laptop · 3/3 files · 3.0 MB",
               {QStringLiteral("1.0 MB / 3.0 MB"), QStringLiteral("512 B / 2.0 KB · b.jpg")});
        // The percentage comes from the progress field, rounded to the nearest whole number: 0.456
        // gives 46%. It does not come from the byte counts, which would give 33%.
        addRow("failed", row(TransferStatus::failed, 1, 3, 0.456), "3 files",
               "Failed at 46% · 1/3 files · Laptop",
               {QStringLiteral("1.0 MB / 3.0 MB"), QStringLiteral("512 B / 2.0 KB · b.jpg")});
        TransferItem received = row(TransferStatus::complete, 0, 0, 1);
        received.incoming = true;
        addRow("received", received, "3 files", "Received from Laptop · 3.0 MB",
               {QStringLiteral("1.0 MB / 3.0 MB")});
        // Setting hideFileTotal changes all three texts. The title gains the device name, the
        // message counts the 7 finished files without the 10 and shows the 1.0 MB sent in place of
        // the total, and the only progress line is the current file's, without its name.
        TransferItem sync = row(TransferStatus::transferring, 7, 10);
        sync.hideFileTotal = true;
        sync.title = QStringLiteral("Sync Photos");
        addRow("a Sync run", sync, "Sync Photos · Laptop", "Sent to Laptop · 7 files transferred · 1.0 MB",
               {QStringLiteral("512 B / 2.0 KB")});
        // A large file hashed before its first byte leaves: preparing, not stuck at 0.
        TransferItem preparing = row(TransferStatus::transferring, 0, 1, 0);
        preparing.bytesTransferred = 0;
        preparing.preparing = true;
        // The LL suffix makes the products 64-bit. Six times 1024 cubed is 6,442,450,944, which
        // would overflow an int before being assigned. While preparing is set, the hashing line
        // replaces the usual transfer lines: 1536 MiB reads as 1.5 GB.
        preparing.preparedBytes = 1536LL * 1024 * 1024;
        preparing.preparingBytes = 6LL * 1024 * 1024 * 1024;
        addRow("preparing", preparing, "3 files", "Sent to Laptop · 3.0 MB",
               {QStringLiteral("Preparing… 1.5 GB / 6.0 GB")});
        // The words come from the person's language.
        addRow("failed, in German", row(TransferStatus::failed, 1, 3, 0.456), "3 files",
               "Fehlgeschlagen bei 46 % · 1/3 Dateien · Laptop",
               {QStringLiteral("1.0 MB / 3.0 MB"), QStringLiteral("512 B / 2.0 KB · b.jpg")}, "de");
        addRow("a batch on its way, in Arabic", row(TransferStatus::transferring, 1, 3), "1/3 ملفات",
               "أُرسل إلى Laptop · 1/3 ملفات · 3.0 MB",
               {QStringLiteral("1.0 MB / 3.0 MB"), QStringLiteral("512 B / 2.0 KB · b.jpg")}, "ar");
    }

    // Title, message and progress lines are computed from the same item and the same language, so
    // a row fails if any one of them drifts. Only the text of each ProgressLine is compared, and
    // the number and order of the lines count too.
    void texts()
    {
        QFETCH(TransferItem, item);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(QStringList, lines);
        QFETCH(QString, language);
        const AppLocalizations words = lookupAppLocalizations(language);
        QCOMPARE(transferRowTitle(item, words), title);
        QCOMPARE(transferMessage(item, words), message);
        QStringList texts;
        for (const ProgressLine& line : transferProgressLines(item, words))
            texts.append(line.text);
        QCOMPARE(texts, lines);
    }

    // 10 MiB at 1 MiB per 100 ms: the speed is the rate over the last 2 MiB; a
    // count that goes back (a file restarted) measures again.
    void speed()
    {
        TransferItem item;
        const AppLocalizations english = lookupAppLocalizations(QStringLiteral("en"));
        QCOMPARE(transferSpeedLabel(item, english), QStringLiteral("Measuring speed…"));
        QCOMPARE(transferSpeedLabel(item, lookupAppLocalizations(QStringLiteral("de"))),
                 QStringLiteral("Geschwindigkeit wird gemessen…"));
        const qint64 mib = 1024 * 1024;
        // Forty-one reports, 256 KiB and 25 ms apart, end at 10 MiB after exactly one second. Any
        // stretch of them has the same rate, so the expected speed does not depend on which
        // reports the window happens to hold.
        for (qint64 step = 0; step <= 40; ++step)
            item.recordTransferredBytes(step * mib / 4, step * 25'000);
        QVERIFY(item.speed());
        QCOMPARE(qRound64(*item.speed()), 10 * mib);
        QCOMPARE(transferSpeedLabel(item, english), QStringLiteral("10.0 MB/s"));
        // The count falls from 10 MiB to 1 MiB. The item must take over the lower count as it is
        // and forget the old rate, or the label would go on showing a speed measured before the
        // restart.
        item.recordTransferredBytes(mib, 1'100'000);
        QCOMPARE(transferSpeedLabel(item, english), QStringLiteral("Measuring speed…"));
        QCOMPARE(item.bytesTransferred, mib);

        // A resumed file jumps to what the other side held: the time left is
        // estimated from the speed after the jump, not from the jump.
        TransferItem resumed;
        // The first report already stands at 300 MiB after 1 ms, and the rest add 1 MiB per second
        // up to 304 MiB at four seconds. Counting the jump would give a rate of about 76 MiB/s;
        // the check allows one percent around 1 MiB/s.
        resumed.totalBytes = 400 * mib;
        resumed.recordTransferredBytes(300 * mib, 1000);
        for (qint64 micros = 100'000; micros <= 4'000'000; micros += 100'000)
            resumed.recordTransferredBytes(300 * mib + micros * mib / 1'000'000, micros);
        QVERIFY(resumed.steadySpeed());
        QVERIFY(qAbs(*resumed.steadySpeed() - double(mib)) < mib / 100);

        // Bytes taken by a socket's buffer in bursts: 3 MiB in eight reports
        // within a millisecond, every three seconds. The speed shown and the time
        // left follow the steady rate of about 1 MiB/s, not the bursts.
        TransferItem bursts;
        bursts.totalBytes = 200 * mib;
        // Within a burst the reports are 384 KiB and 125 microseconds apart, which is roughly 3000
        // MiB/s. Across bursts it is 3 MiB every three seconds. The eight bursts span 21 seconds
        // and bring 24 MiB, so depending on where the measurement starts the average lies a little
        // above 1 MiB/s, hence the wide tolerance of half a MiB.
        for (qint64 burst = 0; burst < 8; ++burst) {
            for (qint64 part = 1; part <= 8; ++part)
                bursts.recordTransferredBytes(burst * 3 * mib + part * 3 * mib / 8,
                                              burst * 3'000'000 + part * 125);
        }
        // Confirms that the short-window rate really does see the burst. Without this the checks
        // below could pass on data that never told the two speeds apart.
        QVERIFY(*bursts.speed() > 100 * mib);
        QVERIFY(qAbs(*bursts.steadySpeed() - double(mib)) < mib / 2);
        QCOMPARE(transferSpeedLabel(bursts, english),
                 formatBytes(qRound64(*bursts.steadySpeed())) + QStringLiteral("/s"));
        // 400 MiB less 304 MiB leaves 96 MiB, which at 1 MiB/s takes about 96 seconds; rounded up
        // to whole minutes that is two.
        QCOMPARE(transferTimeLeft(resumed, english), QStringLiteral("2 minutes left"));
    }

    // The time left: what is left at the steady speed, once that has settled,
    // rounded up and coarser the longer it is, in the person's language.
    void timeLeft_data()
    {
        // The column left means bytes still to come, with -1 for a Sync run whose rest is unknown.
        // An empty expected text means that no time is shown at all.
        QTest::addColumn<qint64>("perSecond");
        QTest::addColumn<qint64>("left");
        QTest::addColumn<qint64>("measuredMicros");
        QTest::addColumn<bool>("sync");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        const qint64 mib = 1024 * 1024;
        const auto addRow = [](const char* name, qint64 perSecond, qint64 left, qint64 micros, bool sync,
                               const char* language, const char* expected) {
            QTest::newRow(name) << perSecond << left << micros << sync << QString::fromLatin1(language)
                                << QString::fromUtf8(expected);
        };
        // Only 1.5 seconds of reports are given here against three in the other rows, so the rate
        // exists but no estimate is made from it yet.
        addRow("not settled yet", 10 * mib, 600 * mib, 1'500'000, false, "en", "");
        // 430 MiB at 10 MiB/s is 43 seconds, shown as 45. An estimate under a minute is thus
        // rounded up to a coarser step instead of counting every second.
        addRow("43 seconds", 10 * mib, 430 * mib, 3'000'000, false, "en", "45 seconds left");
        addRow("one minute", 10 * mib, 600 * mib, 3'000'000, false, "en", "1 minute left");
        addRow("two hours", mib, 7200 * mib, 3'000'000, false, "en", "2 hours left");
        addRow("nothing left", 10 * mib, 0, 3'000'000, false, "en", "");
        addRow("a Sync run", 10 * mib, 1200 * mib, 3'000'000, true, "en", "2 minutes left");
        addRow("a Sync run, rest unknown", 10 * mib, -1, 3'000'000, true, "en", "");
        // The languages are picked for their plural rules: 22 takes the Russian form used after 2
        // to 4, and Arabic expresses two minutes with a dual word and no digit. A plain singular
        // and plural pair could not produce either.
        addRow("22 minutes, in Russian", mib, 1320 * mib, 3'000'000, false, "ru", "Осталось 22 минуты");
        addRow("2 minutes, in Arabic", mib, 120 * mib, 3'000'000, false, "ar", "تبقّت دقيقتان");
        addRow("1 hour, in German", mib, 3600 * mib, 3'000'000, false, "de", "Noch 1 Stunde");
    }

    void timeLeft()
    {
        QFETCH(qint64, perSecond);
        QFETCH(qint64, left);
        QFETCH(qint64, measuredMicros);
        QFETCH(bool, sync);
        QFETCH(QString, language);
        QFETCH(QString, expected);
        TransferItem item;
        item.hideFileTotal = sync;
        const qint64 stepMicros = 100'000;
        qint64 micros = 0;
        // The loop includes its end, so three seconds give 31 reports. Multiplying before dividing
        // keeps each count exact; the largest product, about 3.1e13, fits easily in 64 bits.
        for (; micros <= measuredMicros; micros += stepMicros)
            item.recordTransferredBytes(perSecond * micros / 1'000'000, micros);
        // Set after the reports, because the total is built from the bytes they reached; what
        // remains is then exactly the wanted figure. A Sync run gets a total of 0, so its estimate
        // can only come from syncBytesLeft.
        item.totalBytes = sync ? 0 : item.bytesTransferred + left;
        item.syncBytesLeft = left;
        const AppLocalizations words = lookupAppLocalizations(language);
        QCOMPARE(transferTimeLeft(item, words), expected);
        const QString speed = transferSpeedLabel(item, words);
        // The separator appears only together with a time left. Without one the line is the bare
        // speed, with no trailing dot.
        QCOMPARE(transferSpeedLine(item, words),
                 expected.isEmpty() ? speed : speed + QStringLiteral(" · ") + expected);
    }

    void fileProgress_data()
    {
        QTest::addColumn<qint64>("sent");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<double>("fraction");
        // A size of zero must give 0 and not a division by zero, and a file that sent more than
        // its stated size, 12 of 10, is held at 1 so that a bar cannot overrun.
        QTest::newRow("empty file") << qint64(0) << qint64(0) << 0.0;
        QTest::newRow("half") << qint64(5) << qint64(10) << 0.5;
        QTest::newRow("more than the size") << qint64(12) << qint64(10) << 1.0;
    }

    void fileProgress()
    {
        QFETCH(qint64, sent);
        QFETCH(qint64, size);
        QFETCH(double, fraction);
        TransferItem item;
        item.currentFileSent = sent;
        item.currentFileSize = size;
        // The namespace is spelled out because inside this class the plain name finds the test
        // slot, which hides the function under test.
        QCOMPARE(trovane::fileProgress(item), fraction);
    }

    // The Transfers icon blinks while transfers are in flight and for a moment after the last one settled.
    void blink()
    {
        // The row's status is changed directly through the shared pointer, which tells the history
        // nothing. The call to syncTransferService after each change is what makes it look at its
        // rows again and update the blink and the hold.
        TransferHistory history;
        QList<bool> holds;
        history.setHoldTransferOpen([&holds](bool hold) { holds.append(hold); });
        auto item = std::make_shared<TransferItem>();
        item->status = TransferStatus::transferring;
        history.insertFront(item);
        history.syncTransferService();
        QCOMPARE(history.transferBlink(), TransferBlink::inFlight);
        item->status = TransferStatus::complete;
        history.syncTransferService();
        QCOMPARE(history.transferBlink(), TransferBlink::finished);
        // The finished state ends by itself after a while, so this runs the event loop until it
        // does, for at most five seconds. A plain comparison would read the state too early.
        QTRY_COMPARE_WITH_TIMEOUT(history.transferBlink(), TransferBlink::none, 5000);
        // The whole list is compared, so the hold is taken once and given back once; a repeated
        // call with the same value would fail here.
        QCOMPARE(holds, (QList<bool>{true, false}));
    }

    // A delivery of the receiver's events for many small files: the newest files lead,
    // the history keeps its limit (and rows still in flight), and the list changes in
    // one insertion and at most one removal however many files came.
    void receivedBurst_data()
    {
        // The removals column counts signals, not rows. With the limit of 100, 90 rows and 30 new
        // ones push out 20 in a single removal. With three old rows in flight, s0 to s2 stay and
        // s3 to s22 go, which is still one unbroken range.
        QTest::addColumn<int>("before");   // settled rows already listed
        QTest::addColumn<int>("inFlight"); // the oldest of those still receiving
        QTest::addColumn<int>("burst");    // files of the delivery
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("removals");
        QTest::newRow("room for all") << 10 << 0 << 30 << 40 << 0;
        QTest::newRow("the oldest go") << 90 << 0 << 30 << TransferHistory::maxRows << 1;
        QTest::newRow("longer than the history") << 0 << 0 << 250 << TransferHistory::maxRows << 1;
        QTest::newRow("rows in flight stay") << 90 << 3 << 30 << TransferHistory::maxRows << 1;
    }

    void receivedBurst()
    {
        QFETCH(int, before);
        QFETCH(int, inFlight);
        QFETCH(int, burst);
        QFETCH(int, rows);
        QFETCH(int, removals);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // No session id is set here, so the row takes the part of the id before the colon: "s7:f"
        // makes row "s7". The lookups below depend on this.
        const auto event = [](int file, bool done) {
            // A session of one file each: a row each.
            return ReceivedTransfer{.id = QStringLiteral("s%1:f").arg(file),
                                    .fileName = QStringLiteral("f%1.txt").arg(file),
                                    .senderName = QStringLiteral("Laptop"),
                                    .bytesReceived = done ? 100 : 10,
                                    .totalBytes = 100,
                                    .done = done};
        };
        TransferHistory history;
        QList<ReceivedTransfer> earlier;
        for (int file = 0; file < before; ++file)
            earlier.append(event(file, file >= inFlight));
        history.applyReceivedBatch(earlier, now);
        // The spies are attached after the earlier rows are in place, so they count only what the
        // delivery itself causes.
        QSignalSpy inserted(&history, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&history, &QAbstractItemModel::rowsRemoved);
        QList<ReceivedTransfer> delivery;
        for (int file = before; file < before + burst; ++file) {
            // Every file is reported twice in the same delivery, first unfinished and then done.
            // The two must end as one complete row.
            delivery.append(event(file, false));
            delivery.append(event(file, true));
        }
        const QList<qsizetype> completed = history.applyReceivedBatch(delivery, now);
        // One entry comes back for each finished file, even for those whose row the limit has
        // already trimmed: 250 files give 250 entries beside 100 rows.
        QCOMPARE(completed.size(), burst);
        QCOMPARE(history.rowCount(), rows);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(removed.size(), removals);
        QCOMPARE(history.index(0).data(TransferHistory::IdRole).toString(),
                 QStringLiteral("s%1").arg(before + burst - 1));
        QCOMPARE(history.index(0).data(TransferHistory::StatusRole).toString(), QStringLiteral("complete"));
        for (int file = 0; file < inFlight; ++file)
            QVERIFY(history.find(QStringLiteral("s%1").arg(file)));
        // Every listed row is found by its id; the oldest settled one, trimmed, is not.
        for (int row = 0; row < history.rowCount(); ++row)
            QVERIFY(history.find(history.index(row).data(TransferHistory::IdRole).toString()));
        // The rows in flight are numbered below inFlight, so this is the oldest settled one and
        // the first to go. It must have left the id lookup as well as the list.
        if (removals > 0)
            QVERIFY(!history.find(QStringLiteral("s%1").arg(inFlight)));
    }

    // Files of two sessions arriving interleaved make one row each, named after
    // the paired device where the directory knows the sender; thousands of
    // progress reports of a session change its row, never the list's shape.
    void receivedSessionsGroupTheirFiles()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QString deskFingerprint(64, QLatin1Char('d'));
        TransferHistory history;
        // Stands in for the directory of paired devices. An empty string means the fingerprint is
        // unknown, and the history then falls back to the announced name.
        history.setPairedName([&](const QString& fingerprint) {
            return fingerprint == deskFingerprint ? QStringLiteral("Desk A") : QString();
        });
        const auto event = [](const char* session, int file, qint64 received, bool done) {
            return ReceivedTransfer{.id = QStringLiteral("%1:f%2").arg(QLatin1String(session)).arg(file),
                                    .sessionId = QLatin1String(session),
                                    .fileId = QStringLiteral("f%1").arg(file),
                                    .fileName = QStringLiteral("f%1.txt").arg(file),
                                    .bytesReceived = received,
                                    .totalBytes = 100,
                                    .done = done,
                                    .sessionFiles = 10'000,
                                    .sessionBytes = 1'000'000};
        };
        QSignalSpy inserted(&history, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(&history, &QAbstractItemModel::modelReset);
        for (int file = 0; file < 10'000; ++file) {
            ReceivedTransfer desk = event("desk", file, 50, false);
            desk.senderName = QStringLiteral("desk-a.local");
            desk.senderFingerprint = deskFingerprint;
            ReceivedTransfer stored = desk;
            stored.bytesReceived = 100;
            stored.done = true;
            // Only three different files are ever reported for this session, each of them
            // thousands of times as done. The announced name is missing from the first two
            // deliveries and arrives from the third on, when the row already exists.
            ReceivedTransfer other = event("other", file % 3, 100, true);
            other.senderName = file < 2 ? QString() : QStringLiteral("Laptop");
            history.applyReceivedBatch({desk, other, stored}, now);
        }
        QCOMPARE(history.rowCount(), 2);
        QCOMPARE(inserted.size(), 1); // both in the first delivery
        QCOMPARE(reset.size(), 0);

        const TransferRow desk = history.find(QStringLiteral("desk"));
        QVERIFY(desk);
        QCOMPARE(desk->deviceName, QStringLiteral("Desk A")); // the directory's name, not the announced one
        QCOMPARE(desk->status, TransferStatus::complete);
        QCOMPARE(desk->filesDone, 10'000);
        // Each file counts 50 bytes and then 100 in place of them. If the reports were added up
        // instead, the sum would be 1,500,000 rather than 1,000,000, which is 976.6 KB when
        // divided by 1024.
        QCOMPARE(desk->bytesTransferred, 1'000'000);
        QCOMPARE(desk->receivedFiles->count(), 10'000);
        QCOMPARE(transferMessage(*desk, lookupAppLocalizations(QStringLiteral("en"))),
                 QStringLiteral("Received from Desk A · 10000/10000 files · 976.6 KB"));

        const TransferRow other = history.find(QStringLiteral("other"));
        QVERIFY(other);
        // Unknown to the directory, and nameless when its row was made.
        QCOMPARE(other->deviceName, QStringLiteral("Nearby device"));
        QCOMPARE(other->status, TransferStatus::transferring);
        // Repeated reports of a finished file are counted once, so the session stays at 3 of
        // 10,000 and its row remains in flight.
        QCOMPARE(other->filesDone, 3);
        QCOMPARE(transferRowTitle(*other, lookupAppLocalizations(QStringLiteral("en"))),
                 QStringLiteral("3/10000 files"));
    }

    // A sender the directory does not know is named as it announced itself.
    void receivedRowTakesTheAnnouncedName()
    {
        // No directory function is set on this history, so it also has to manage without one. The
        // fingerprint alone then gives no name and the sender's own is used.
        TransferHistory history;
        history.applyReceived(ReceivedTransfer{.id = QStringLiteral("s:f"),
                                               .fileName = QStringLiteral("a.txt"),
                                               .senderName = QStringLiteral("Laptop"),
                                               .senderFingerprint = QString(64, QLatin1Char('e'))},
                              QDateTime::currentDateTimeUtc());
        QCOMPARE(history.find(QStringLiteral("s"))->deviceName, QStringLiteral("Laptop"));
    }

    // The history comes back after a restart as it was left: settled rows as
    // they were, rows in flight as interrupted (resumable), a running Sync's row
    // not at all, and each send's device as the directory knows it now.
    void historyRoundTrip()
    {
        test::MemorySettingsStore store;
        test::FakeClock clock;
        const QrPeer desk = test::peerRecord(QStringLiteral("desk"));
        // Within this test the name hides the helper at the top. Progress agrees with the bytes
        // here, 100 of 400 being 25%, and this is the figure expected in the messages for
        // interrupted and cancelled rows.
        const auto row = [](const char* id, TransferStatus status, bool incoming = false) {
            auto item = std::make_shared<TransferItem>();
            item->id = QLatin1String(id);
            item->title = QStringLiteral("Title ") + QLatin1String(id);
            item->deviceName = QStringLiteral("Desk");
            item->status = status;
            item->incoming = incoming;
            item->progress = 0.25;
            item->totalBytes = 400;
            item->bytesTransferred = 100;
            item->filesDone = 1;
            item->fileCount = 4;
            return item;
        };
        TransferRow sent = row("sent", TransferStatus::complete);
        sent->target = desk;
        TransferRow gone = row("gone", TransferStatus::failed);
        gone->target = test::peerRecord(QStringLiteral("unpaired"));
        TransferRow cancelled = row("cancelled", TransferStatus::failed);
        cancelled->stop = TransferStop::cancelled;
        TransferRow arriving = row("arriving", TransferStatus::transferring, true);
        TransferRow syncing = row("syncing", TransferStatus::transferring);
        syncing->hideFileTotal = true;

        TransferHistoryStore before(store, clock);
        // Restoring from an empty store is not a failure. The history is only needed for this one
        // call: dereferencing the temporary pointer gives an object that can be passed by
        // reference and lives until the statement ends.
        QVERIFY(!before.restore(*std::make_unique<TransferHistory>(), {}));
        QVERIFY(!before.save({syncing, arriving, cancelled, gone, sent}));

        TransferHistory history;
        // A transfer begun before the restore must survive it and stay above the restored rows,
        // which follow in the order they were saved.
        TransferRow made = row("made", TransferStatus::transferring); // since the start
        history.insertFront(made);
        TransferHistoryStore after(store, clock);
        // The store asks for each device by its id. Only the desk is known, so the row sent to the
        // other device comes back without a target but is still listed.
        QVERIFY(!after.restore(history, [&](const QString& id) {
            return id == desk.deviceId ? std::optional<QrPeer>(desk) : std::nullopt;
        }));
        QStringList ids;
        for (const TransferRow& item : history.rows())
            ids.append(item->id);
        // A mismatch ends the test here, so the lookups below can dereference what they find.
        QCOMPARE(ids, (QStringList{"made", "arriving", "cancelled", "gone", "sent"}));

        const auto message = [&](const char* id) {
            return transferMessage(*history.find(QLatin1String(id)),
                                   lookupAppLocalizations(QStringLiteral("en")));
        };
        QCOMPARE(message("sent"), QStringLiteral("Sent to Desk · 1/4 files · 400 B"));
        QCOMPARE(message("arriving"), QStringLiteral("Interrupted at 25% · 1/4 files · Desk"));
        QCOMPARE(message("cancelled"), QStringLiteral("Cancelled at 25% · 1/4 files · Desk"));
        QCOMPARE(history.find(QStringLiteral("arriving"))->incoming, true);
        QCOMPARE(history.find(QStringLiteral("sent"))->target->fingerprint, desk.fingerprint);
        QVERIFY(!history.find(QStringLiteral("gone"))->target); // unpaired since: resume says to pair again
    }

    // The newest rows are kept, up to the history's limit; a row in flight
    // does not rewrite the store at every progress report.
    void historyKeepsTheNewest()
    {
        test::MemorySettingsStore store;
        test::FakeClock clock;
        QList<TransferRow> rows;
        for (int i = 0; i < 150; ++i) {
            auto item = std::make_shared<TransferItem>();
            item->id = QString::number(149 - i); // newest first
            item->status = TransferStatus::complete;
            rows.append(item);
        }
        TransferHistoryStore saving(store, clock);
        QVERIFY(!saving.restore(*std::make_unique<TransferHistory>(), {}));
        QVERIFY(!saving.save(rows));
        const QString written = *store.text(QLatin1String(TransferHistoryStore::key));
        // Replaces the stored text with a marker behind the store object's back. If the second
        // save wrote anything, the marker would be gone. The real text is put back afterwards for
        // the restore below.
        QVERIFY(store.setText(QLatin1String(TransferHistoryStore::key), QStringLiteral("[]")));
        QVERIFY(!saving.save(rows)); // unchanged since its last write: not written again
        QCOMPARE(*store.text(QLatin1String(TransferHistoryStore::key)), QStringLiteral("[]"));
        QVERIFY(store.setText(QLatin1String(TransferHistoryStore::key), written));

        TransferHistory history;
        QVERIFY(!TransferHistoryStore(store, clock).restore(history, {}));
        QCOMPARE(history.rowCount(), TransferHistory::maxRows);
        QCOMPARE(history.rows().first()->id, QStringLiteral("149"));
        // Of the ids 149 down to 0 the first 100 are kept, so the last one is 149 - 99 = 50.
        QCOMPARE(history.rows().last()->id, QStringLiteral("50"));
    }

    // A stored history that cannot be read is kept aside, said once, and not
    // written over; entries that are not rows are skipped.
    void unreadableHistoryIsKeptAside_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("keptAside");
        QTest::addColumn<int>("rows");
        // The first text is cut off and does not parse. The second is valid JSON but not a list,
        // which counts as unreadable too. In the third the list is sound, so nothing is set aside:
        // the number and the entry without an id are dropped, while a wrongly typed progress does
        // not cost the last entry its row.
        QTest::newRow("not JSON") << QStringLiteral("[{\"id\":") << true << 0;
        QTest::newRow("an object") << QStringLiteral("{\"id\":\"a\"}") << true << 0;
        QTest::newRow("odd entries skipped")
            << QStringLiteral("[1, {\"title\":\"no id\"}, {\"id\":\"a\",\"progress\":\"half\"}]") << false
            << 1;
    }

    void unreadableHistoryIsKeptAside()
    {
        QFETCH(QString, stored);
        QFETCH(bool, keptAside);
        QFETCH(int, rows);
        test::MemorySettingsStore store;
        // The clock is fixed because the time of the restore, in UTC, becomes part of the key
        // under which the unreadable text is kept. With the real clock that key could not be
        // predicted.
        test::FakeClock clock(QDateTime(QDate(2027, 1, 5), QTime(3, 4, 5), Qt::UTC));
        const QString key = QLatin1String(TransferHistoryStore::key);
        QVERIFY(store.setText(key, stored));
        TransferHistory history;
        TransferHistoryStore historyStore(store, clock);
        const MaybeFailure failure = historyStore.restore(history, {});
        QCOMPARE(failure.has_value(), keptAside);
        QCOMPARE(history.rowCount(), rows);
        const QString aside = key + QStringLiteral("_unreadable_20270105T030405Z");
        QCOMPARE(store.text(aside), keptAside ? std::optional<QString>(stored) : std::nullopt);
        // The text is moved, not copied: the usual key must be empty afterwards, so a later save
        // has nothing unreadable to overwrite. In the other case the comparison above has already
        // shown that no second copy was made.
        if (keptAside) {
            QCOMPARE(failure->message, QStringLiteral("Could not restore the transfer history."));
            QVERIFY(!store.text(key));
        }
    }

    // What counts as the queue, and the batch made of it.
    void sendQueueAndPayload()
    {
        SendQueue queue;
        // The four entries differ in where their content is: a path with a size learned later, a
        // received file that is merely selected, bytes in memory whose record wrongly claims 999,
        // and one with neither path nor bytes. The queue counts all but the received one, while
        // the batch also leaves out the last.
        PickedFile resolved = entry(QStringLiteral("asset"), 10);
        resolved.resolvedSize = 30;
        resolved.displayName = QStringLiteral("IMG_1.HEIC");
        PickedFile inMemory = entry(QStringLiteral("memory"), 999);
        inMemory.file.path.reset();
        inMemory.file.bytes = QByteArray("12345");
        PickedFile nothing = entry(QStringLiteral("nothing"), 1);
        nothing.file.path.reset();
        queue.append({resolved, entry(QStringLiteral("selected"), 1, false), inMemory, nothing});
        QCOMPARE(queue.queuedCount(), 3);
        QCOMPARE(queue.queuedBytes(), 30 + 999 + 1); // the resolved size where known, else the record's
        QVERIFY(queue.findPath(QStringLiteral("/pictures/selected")));

        const QList<UploadFile> payload = uploadPayload(queue.pickedFiles());
        QCOMPARE(payload.size(), 2); // the received selection and the entry with nothing to read are not sent
        QCOMPARE(payload[0].fileId, QStringLiteral("memory")); // smallest first
        // The length of the bytes themselves, not the 999 of the record. The receiver is thus told
        // the size that will really be sent.
        QCOMPARE(payload[0].sizeBytes, 5);
        QCOMPARE(payload[1].fileName, QStringLiteral("IMG_1.HEIC"));
        // The type follows the display name, IMG_1.HEIC, and not the record's own name, which ends
        // in .jpg.
        QCOMPARE(payload[1].mimeType, QStringLiteral("application/heic"));
        QCOMPARE(payload[1].sizeBytes, 30);

        PickedFile picture = entry(QStringLiteral("library"), 10);
        picture.assetId = QStringLiteral("asset-7");
        // An entry with an asset id needs a location from the second argument. Without one the
        // call throws instead of falling back to the entry's own path.
        QVERIFY_THROWS_EXCEPTION(FileSystemError, uploadPayload({picture}));
        // A library picture is read from where the library keeps it, at its size on disk.
        QTemporaryFile kept;
        QVERIFY(kept.open());
        kept.write("1234");
        // The write is buffered, so without the flush the file could still measure 0 bytes on disk
        // when the batch reads its size. The expected 4 also differs from the record's 10, which
        // shows where the size was taken from.
        kept.flush();
        const QList<UploadFile> fromLibrary =
            uploadPayload({picture}, {{QStringLiteral("asset-7"), kept.fileName()}});
        QCOMPARE(fromLibrary.constFirst().path, std::optional<QString>(kept.fileName()));
        QCOMPARE(fromLibrary.constFirst().sizeBytes, 4);
    }

    void sessionPaths_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<bool>("caseSensitive");
        QTest::addColumn<QStringList>("separated");
        QTest::newRow("distinct") << QStringList{QStringLiteral("A/a.txt"), QStringLiteral("A/b.txt")} << true
                                  << QStringList{QStringLiteral("A/a.txt"), QStringLiteral("A/b.txt")};
        // The first file keeps its name and later ones get a number before the extension, starting
        // at 2.
        QTest::newRow("names the filter made equal")
            << QStringList{QStringLiteral("A/__.txt"), QStringLiteral("A/__.txt"), QStringLiteral("A/__.txt")}
            << true
            << QStringList{QStringLiteral("A/__.txt"), QStringLiteral("A/__ (2).txt"),
                           QStringLiteral("A/__ (3).txt")};
        // The third path cannot become "x (2).txt", since another file of the session already has
        // that name, so it moves on to 3.
        QTest::newRow("a numbered name already in the session")
            << QStringList{QStringLiteral("A/x.txt"), QStringLiteral("A/x (2).txt"),
                           QStringLiteral("A/x.txt")}
            << true
            << QStringList{QStringLiteral("A/x.txt"), QStringLiteral("A/x (2).txt"),
                           QStringLiteral("A/x (3).txt")};
        // Where case is ignored the two names would land on the same file. The second keeps its
        // own spelling and, having no extension, takes the number at the end.
        QTest::newRow("case folds on Windows")
            << QStringList{QStringLiteral("A/Photo"), QStringLiteral("A/photo")} << false
            << QStringList{QStringLiteral("A/Photo"), QStringLiteral("A/photo (2)")};
        QTest::newRow("case kept elsewhere")
            << QStringList{QStringLiteral("A/Photo"), QStringLiteral("A/photo")} << true
            << QStringList{QStringLiteral("A/Photo"), QStringLiteral("A/photo")};
    }

    void sessionPaths()
    {
        QFETCH(QStringList, paths);
        QFETCH(bool, caseSensitive);
        QFETCH(QStringList, separated);
        std::vector<std::shared_ptr<ReceivedFile>> files;
        for (qsizetype i = 0; i < paths.size(); ++i) {
            auto file = std::make_shared<ReceivedFile>();
            file->fileId = QString::number(i);
            file->relativePath = paths[i];
            files.push_back(file);
        }
        // The paths are rewritten in the shared file objects themselves, so the result is read
        // back from the same list, in the same order.
        separateSessionPaths(files, caseSensitive);
        QStringList result;
        for (const auto& file : files)
            result.append(file->relativePath);
        QCOMPARE(result, separated);
    }
};

// Creates a core application without a GUI, so the tests run without a display yet have the event
// loop that the wait in blink needs. The moc output is included below because the Q_OBJECT class
// is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestTransferRows)
#include "test_transfer_rows.moc"
