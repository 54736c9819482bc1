/*
 * Checks how the list of paired devices is kept in memory, saved and restored, using a settings
 * store in memory and a clock the tests set. Admitting puts a device at the front, replaces an
 * older record with the same id and drops expired ones; the list model on top follows these
 * changes. Changes to the list reach the store only through savePeers, so a test changes the list,
 * saves it and then looks at the stored text. A restart is played by building a second directory
 * on the same store. The load and save calls return a failure or nothing, so a negated result
 * means success.
 */
#include "discovery/peer_directory.h"
#include "discovery/peer_list_model.h"
#include "test_support.h"

#include <QSignalSpy>
#include <QTest>

using namespace trovane;
using trovane::test::fingerprintOf;

namespace {

// Fixed in UTC; the suffix 20260601T120000Z on keys kept aside comes from this moment.
const QDateTime now = QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);

// Builds a complete record that passes the directory's checks, so a test changes just the part it
// is about. Without a fingerprint one is derived from the id, which gives different ids different
// pins: "a" gets fingerprintOf("fp-a").
QrPeer peer(const QString& id, const QDateTime& expiresAt = QrPeer::localExpiry(),
            const QString& fingerprint = {})
{
    QrPeer p;
    p.deviceId = id;
    p.deviceName = QStringLiteral("Device ") + id;
    p.platform = QStringLiteral("linux");
    p.host = QStringLiteral("10.0.0.1");
    // A name stands for the fingerprint made from it; a fingerprint stays itself.
    const QString seed = fingerprint.isEmpty() ? QStringLiteral("fp-") + id : fingerprint;
    p.fingerprint = isFingerprint(seed) ? seed : fingerprintOf(seed);
    p.expiresAt = expiresAt;
    return p;
}

// Keeps the directory's own order, because the tests check the order as well as the members.
QStringList ids(const PeerDirectory& directory)
{
    QStringList result;
    for (const QrPeer& p : directory.pairedPeers())
        result << p.deviceId;
    return result;
}

// The ordered JSON type keeps keys in insertion order and dump writes no spaces, so the result can
// be compared with the stored text character by character.
QString storedList(const QList<nlohmann::ordered_json>& elements)
{
    auto array = nlohmann::ordered_json::array();
    for (const auto& element : elements)
        array.push_back(element);
    return QString::fromStdString(array.dump());
}

} // namespace

class TestPeerDirectory : public QObject
{
    Q_OBJECT

    test::MemorySettingsStore m_store;
    // Shared by all the tests, like the store, and handed to each directory by reference; a test
    // moves time by changing this object.
    test::FakeClock m_clock{now};

private Q_SLOTS:
    // Qt Test runs this before each test function and each data row. Replacing the whole store
    // also resets its failure switches and write count, so nothing carries over between rows.
    void init()
    {
        m_store = test::MemorySettingsStore();
        m_clock.set(now);
    }

    // The device screens' list follows the directory: order, selection, the running
    // test, and the short pin; a removed device takes its marks with it.
    void listModelFollowsTheDirectory()
    {
        PeerDirectory directory(m_store, m_clock);
        PeerListModel model(directory);
        QSignalSpy counts(&model, &PeerListModel::countChanged);
        // The sixteen digits four times give 64, a valid fingerprint that peer() leaves as it is,
        // so the prefix below is known in advance.
        directory.admit(
            peer(QStringLiteral("a"), QrPeer::localExpiry(), QStringLiteral("0123456789abcdef").repeated(4)));
        // Three digits padded with zeros to 64, which makes the eight-character prefix "fed00000".
        directory.admit(
            peer(QStringLiteral("b"), QrPeer::localExpiry(), QStringLiteral("fed").leftJustified(64, u'0')));
        QCOMPARE(model.count(), 2);
        QCOMPARE(counts.size(), 2);
        QCOMPARE(model.deviceIdAt(0), QStringLiteral("b")); // newest first
        QCOMPARE(model.rowOf(QStringLiteral("a")), 1);
        // An unknown id gives -1, and a row past the end gives an empty id.
        QCOMPARE(model.rowOf(QStringLiteral("gone")), -1);
        QCOMPARE(model.deviceIdAt(2), QString());
        // A plain index is valid only until the model changes, so the later checks ask for a new
        // one after each step.
        const QModelIndex a = model.index(1);
        QCOMPARE(a.data(PeerListModel::DeviceNameRole).toString(), QStringLiteral("Device a"));
        QCOMPARE(a.data(PeerListModel::FingerprintPrefixRole).toString(), QStringLiteral("01234567"));
        QCOMPARE(model.index(0).data(PeerListModel::FingerprintPrefixRole).toString(),
                 QStringLiteral("fed00000"));
        QCOMPARE(a.data(PeerListModel::HostRole).toString(), QStringLiteral("10.0.0.1"));

        directory.select(QStringLiteral("a"));
        QVERIFY(model.index(1).data(PeerListModel::SelectedRole).toBool());
        QVERIFY(!model.index(0).data(PeerListModel::SelectedRole).toBool());

        // Created after the selection, so it counts the change of the testing mark alone.
        QSignalSpy rows(&model, &QAbstractItemModel::dataChanged);
        model.setTestingPeerId(QStringLiteral("a"));
        QCOMPARE(rows.size(), 1);
        QVERIFY(model.index(1).data(PeerListModel::TestingRole).toBool());
        model.setTestingPeerId(QString());
        QVERIFY(!model.index(1).data(PeerListModel::TestingRole).toBool());

        // The removed device was the selected one. Device b moves up to row 0 and must not inherit
        // the selection.
        directory.remove(QStringLiteral("a"));
        QCOMPARE(model.count(), 1);
        QVERIFY(!model.index(0).data(PeerListModel::SelectedRole).toBool());
    }

    void restoreSkipsOwnExpiredAndInvalid()
    {
        // Removes the key altogether, while the record below keeps it with an empty value; the two
        // take different paths through parsing and both must be skipped.
        auto missingFingerprint = peer(QStringLiteral("broken")).toJson();
        missingFingerprint.erase("fingerprint");
        // Stored before fingerprints were checked: a pin that would match nothing,
        // or a missing client certificate.
        auto emptyFingerprint = peer(QStringLiteral("empty")).toJson();
        emptyFingerprint["fingerprint"] = "";
        // Seven records of which two may survive: the first a and b. The others are the device
        // itself, one that expired a second ago, two without a usable fingerprint and a second a.
        QVERIFY(m_store.setText(
            QStringLiteral("saved_peers"),
            storedList(
                {peer(QStringLiteral("a")).toJson(), peer(QStringLiteral("self")).toJson(),
                 peer(QStringLiteral("old"), now.addSecs(-1)).toJson(), missingFingerprint, emptyFingerprint,
                 peer(QStringLiteral("b")).toJson(),
                 peer(QStringLiteral("a"), QrPeer::localExpiry(), QStringLiteral("later")).toJson()})));
        PeerDirectory directory(m_store, m_clock);
        // Already in memory before the restore, with another fingerprint than the stored b. The
        // check below expects the stored one to win, while c, which was never stored, goes to the
        // end.
        directory.admit(peer(QStringLiteral("b"), QrPeer::localExpiry(), QStringLiteral("fresh")));
        directory.admit(peer(QStringLiteral("c")));
        // Skipping single records is no failure; the call reports one only when the list as a
        // whole cannot be used.
        QVERIFY(!directory.loadSavedPeers(QStringLiteral("self")));
        // Stored records first, in stored order (the earlier duplicate wins), then the rest.
        QCOMPARE(ids(directory), (QStringList{"a", "b", "c"}));
        QCOMPARE(directory.find(QStringLiteral("a"))->fingerprint, fingerprintOf(QStringLiteral("fp-a")));
        QCOMPARE(directory.find(QStringLiteral("b"))->fingerprint, fingerprintOf(QStringLiteral("fp-b")));
        // An empty fingerprint must match nobody, or a peer without a certificate could pass as
        // paired.
        QVERIFY(!directory.hasFingerprint(QString()));
    }

    // A stored text that is not a list of records is kept aside before any save
    // can take it, and reported once; a store that cannot be read is left alone.
    void restoreFailures_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("unreadable");
        QTest::addColumn<bool>("keptAside");
        QTest::newRow("object instead of array") << QStringLiteral("{\"deviceId\":\"a\"}") << false << true;
        QTest::newRow("not JSON") << QStringLiteral("[{") << false << true;
        QTest::newRow("element not an object") << QStringLiteral("[1]") << false << true;
        QTest::newRow("store unreadable") << QStringLiteral("[]") << true << false;
    }

    void restoreFailures()
    {
        QFETCH(QString, stored);
        QFETCH(bool, unreadable);
        QFETCH(bool, keptAside);
        QVERIFY(m_store.setText(QStringLiteral("saved_peers"), stored));
        // Switched on after the text is stored, so the stored list is fine and the reading alone
        // fails.
        m_store.failReads = unreadable;
        PeerDirectory directory(m_store, m_clock);
        const MaybeFailure failure = directory.loadSavedPeers({});
        QVERIFY(failure);
        QCOMPARE(failure->message, QStringLiteral("Could not restore paired devices."));
        QVERIFY(directory.pairedPeers().isEmpty());
        // Lets the test itself read the store again; the directory has finished with it.
        m_store.failReads = false;
        const QString aside = QStringLiteral("saved_peers_unreadable_20260601T120000Z");
        // An unreadable store says nothing about the text in it. The list may be intact, so it has
        // to stay under its own key.
        if (!keptAside) {
            QCOMPARE(m_store.text(QStringLiteral("saved_peers")), stored);
            return;
        }
        // The message names the key that holds the copy, so the user can find the old list again.
        QVERIFY2(failure->errorText().contains(aside), qPrintable(failure->errorText()));
        QCOMPARE(m_store.text(aside), stored);
        // The text has moved, not just been copied: the original key is gone, which is why the
        // next start finds nothing to complain about.
        QCOMPARE(m_store.text(QStringLiteral("saved_peers")), std::nullopt);
        // The next pairing saves a fresh list beside it; the next start is quiet.
        directory.admit(peer(QStringLiteral("a")));
        QVERIFY(!directory.savePeers());
        QCOMPARE(m_store.text(aside), stored);
        QVERIFY(!PeerDirectory(m_store, m_clock).loadSavedPeers({}));
    }

    // When the store does not take the copy, the text stays and no save replaces it.
    void unreadableListIsNeverWrittenOver()
    {
        QVERIFY(m_store.setText(QStringLiteral("saved_peers"), QStringLiteral("[{")));
        PeerDirectory directory(m_store, m_clock);
        // The copy cannot be written, so the only version of the text is the one under the
        // original key.
        m_store.failWrites = true;
        QVERIFY(directory.loadSavedPeers({}));
        // Writes work again from here on, so the refusal below comes from the directory's own
        // guard and not from the store.
        m_store.failWrites = false;
        directory.admit(peer(QStringLiteral("a")));
        const MaybeFailure refused = directory.savePeers();
        QVERIFY(refused);
        QCOMPARE(refused->message, QStringLiteral("Could not save paired devices."));
        QCOMPARE(m_store.text(QStringLiteral("saved_peers")), QStringLiteral("[{"));
        // Kept aside at the next restore, after which saves go on.
        QVERIFY(directory.loadSavedPeers({}));
        QVERIFY(!directory.savePeers());
        QCOMPARE(m_store.text(QStringLiteral("saved_peers_unreadable_20260601T120000Z")),
                 QStringLiteral("[{"));
    }

    void saveWritesToJsonListAndReportsFailure()
    {
        PeerDirectory directory(m_store, m_clock);
        // An empty directory still writes a list, "[]", which is different from having no entry.
        QVERIFY(!directory.savePeers());
        QCOMPARE(m_store.text(QStringLiteral("saved_peers")), QStringLiteral("[]"));
        directory.admit(peer(QStringLiteral("a")));
        directory.admit(peer(QStringLiteral("b")));
        QVERIFY(!directory.savePeers());
        // Saved in display order, newest first: b was admitted after a. A restore keeps stored
        // order, so the order survives a restart.
        QCOMPARE(m_store.text(QStringLiteral("saved_peers")),
                 storedList({peer(QStringLiteral("b")).toJson(), peer(QStringLiteral("a")).toJson()}));
        m_store.failWrites = true;
        const MaybeFailure failure = directory.savePeers();
        QVERIFY(failure);
        QCOMPARE(failure->message, QStringLiteral("Could not save paired devices."));
    }

    void admitReplacesAndDropsExpired()
    {
        PeerDirectory directory(m_store, m_clock);
        QSignalSpy changed(&directory, &PeerDirectory::changed);
        directory.admit(peer(QStringLiteral("a")));
        // Expires 30 s from now; moving the clock by 60 000 ms puts it in the past without
        // removing it yet.
        directory.admit(peer(QStringLiteral("soon"), now.addSecs(30)));
        directory.admit(peer(QStringLiteral("b")));
        m_clock.advance(60'000);
        // Does three things at once: replaces the record of a, moves it ahead of b and drops
        // "soon". One signal covers them all, hence four signals for four admissions.
        directory.admit(peer(QStringLiteral("a"), QrPeer::localExpiry(), QStringLiteral("new")));
        QCOMPARE(ids(directory), (QStringList{"a", "b"}));
        QCOMPARE(directory.pairedPeers().first().fingerprint, fingerprintOf(QStringLiteral("new")));
        QCOMPARE(changed.count(), 4);
        QVERIFY(directory.hasFingerprint(fingerprintOf(QStringLiteral("new"))));
        // The old pin must stop working as soon as the device is paired again with a new one.
        QVERIFY(!directory.hasFingerprint(fingerprintOf(QStringLiteral("fp-a"))));
        // Fingerprints are compared exactly, so the same digits in upper case do not match.
        QVERIFY(!directory.hasFingerprint(fingerprintOf(QStringLiteral("new")).toUpper()));
    }

    void pruneReportsRemovedIds()
    {
        PeerDirectory directory(m_store, m_clock);
        for (const char* id : {"x", "y", "z"})
            directory.admit(peer(QString::fromLatin1(id), now.addSecs(10)));
        directory.admit(peer(QStringLiteral("keep")));
        directory.select(QStringLiteral("y"));
        // All expire in 10 s, so nothing may go yet.
        QVERIFY(directory.pruneExpired().isEmpty());
        m_clock.advance(10'000); // expiry equal to now counts as expired
        // The ids come in list order, newest first, so the reverse of the order in which they were
        // admitted.
        QCOMPARE(directory.pruneExpired(), (QStringList{"z", "y", "x"}));
        QCOMPARE(ids(directory), QStringList{"keep"});
        // The selected y was among the expired, and its selection goes with it.
        QVERIFY(!directory.selectedPeerId());
        QCOMPARE(m_store.writeCount, 0); // saving is the caller's step
    }

    void removeClearsOnlyItsOwnSelection()
    {
        PeerDirectory directory(m_store, m_clock);
        directory.admit(peer(QStringLiteral("a")));
        directory.admit(peer(QStringLiteral("b")));
        directory.select(QStringLiteral("a"));
        // Removing returns the record that was taken out, so a caller can still name the device;
        // for an unknown id it returns nothing, as the last line checks.
        QCOMPARE(directory.remove(QStringLiteral("b"))->deviceName, QStringLiteral("Device b"));
        QCOMPARE(directory.selectedPeerId(), QStringLiteral("a"));
        QVERIFY(directory.remove(QStringLiteral("a")));
        QVERIFY(!directory.selectedPeerId());
        QVERIFY(!directory.remove(QStringLiteral("a")));
    }

    void lastDevice()
    {
        PeerDirectory directory(m_store, m_clock);
        QVERIFY(!directory.rememberLastDevice(QStringLiteral("a")));
        // Taken after the first call, so the comparison shows that remembering the same id again
        // costs no write.
        const int writes = m_store.writeCount;
        QVERIFY(!directory.rememberLastDevice(QStringLiteral("a")));
        QCOMPARE(m_store.writeCount, writes);

        // Starts without the id in memory, so the value below can only come from the store.
        PeerDirectory restored(m_store, m_clock);
        QVERIFY(!restored.loadLastDevice());
        QCOMPARE(restored.lastSendDeviceId(), QStringLiteral("a"));

        m_store.failWrites = true;
        QCOMPARE(directory.rememberLastDevice(QStringLiteral("b"))->message,
                 QStringLiteral("Could not save the last-used device."));
        // The choice counts for the running session even though saving it failed.
        QCOMPARE(directory.lastSendDeviceId(), QStringLiteral("b"));
        m_store.failReads = true;
        QCOMPARE(restored.loadLastDevice()->message,
                 QStringLiteral("Could not restore the last-used device."));
    }
};

QTEST_GUILESS_MAIN(TestPeerDirectory)
#include "test_peer_directory.moc"
