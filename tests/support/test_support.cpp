/*
 * Keeps settings in two hashes, one of typed values and one of named entry lists, and supplies the
 * records, ports and processes that tests need. The single-value setters go through store(), which
 * applies failWrites and counts accepted writes. Reads of values and entries throw SettingsError
 * while failReads is set.
 */
#include "test_support.h"

#include "engine/hashing/sha256.h"
#include "platform/errors.h"

#include <QProcess>
#include <QTcpServer>
#include <QTest>

namespace trovane::test {

std::optional<QString> MemorySettingsStore::text(const QString& key) const
{
    if (failReads)
        throw SettingsError(QStringLiteral("store unreadable"));
    // A missing key gives an invalid QVariant, so it ends as nullopt just like a value of another
    // type; nothing is converted. A stored empty string still comes back as a string.
    const QVariant value = m_values.value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

std::optional<bool> MemorySettingsStore::boolean(const QString& key) const
{
    if (failReads)
        throw SettingsError(QStringLiteral("store unreadable"));
    const QVariant value = m_values.value(key);
    if (value.typeId() != QMetaType::Bool)
        return std::nullopt;
    return value.toBool();
}

std::optional<QStringList> MemorySettingsStore::textList(const QString& key) const
{
    if (failReads)
        throw SettingsError(QStringLiteral("store unreadable"));
    const QVariant value = m_values.value(key);
    if (value.typeId() != QMetaType::QStringList)
        return std::nullopt;
    return value.toStringList();
}

QStringList MemorySettingsStore::keys() const
{
    QStringList keys = m_values.keys();
    // QHash has no stable order. Entry lists are not among these keys, and failReads has no effect
    // here.
    keys.sort();
    return keys;
}

bool MemorySettingsStore::store(const QString& key, const QVariant& value)
{
    if (failWrites)
        return false;
    ++writeCount;
    m_values.insert(key, value);
    return true;
}

bool MemorySettingsStore::setText(const QString& key, const QString& value)
{
    return store(key, value);
}

bool MemorySettingsStore::setBoolean(const QString& key, bool value)
{
    return store(key, value);
}

bool MemorySettingsStore::setTextList(const QString& key, const QStringList& value)
{
    return store(key, value);
}

bool MemorySettingsStore::remove(const QString& key)
{
    if (failWrites)
        return false;
    // Counts even when the key was absent, which also succeeds.
    ++writeCount;
    m_values.remove(key);
    return true;
}

QString fingerprintOf(const QString& seed)
{
    return sha256Hex(seed.toUtf8());
}

QrPeer peerRecord(const QString& id, const QDateTime& expiresAt)
{
    QrPeer p;
    p.deviceId = id;
    p.deviceName = QStringLiteral("Device ") + id;
    p.platform = QStringLiteral("linux");
    p.host = QStringLiteral("127.0.0.9");
    p.hosts = {p.host};
    p.fingerprint = fingerprintOf(QStringLiteral("fp-") + id);
    p.expiresAt = expiresAt;
    p.syncMetadataVersion = 2;
    return p;
}

quint16 freePort(const QHostAddress& address)
{
    QTcpServer probe;
    // Port 0 lets the system choose. The probe closes on return, so the port is free but not
    // reserved.
    probe.listen(address, 0);
    return probe.serverPort();
}

QString runToEnd(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // Keeps this thread's event loop turning, so a server living in the test can answer the
    // program meanwhile.
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 60'000)) {
        process.kill();
        process.waitForFinished();
    }
    // All standard output comes first, then all errors; their original interleaving is lost.
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

QList<SettingsStore::Entry> MemorySettingsStore::entries(const QString& list) const
{
    if (failReads)
        throw SettingsError(QStringLiteral("store unreadable"));
    return m_entries.value(list);
}

bool MemorySettingsStore::setTextWithEntries(const QString& key, const QString& value, const QString& list,
                                             const QList<Entry>& entries)
{
    // The text goes first: when it is refused, the entries stay untouched. The whole call counts
    // as one write.
    if (!store(key, value))
        return false;
    QList<Entry>& held = m_entries[list];
    for (const Entry& entry : entries) {
        // Merges by `first`: held (a,1), (b,2) given (b,3), (c,4) becomes (a,1), (b,3), (c,4). A
        // replaced entry keeps its place, and of duplicates in `entries` the last wins.
        const auto it = std::find_if(held.begin(), held.end(),
                                     [&](const Entry& one) { return one.first == entry.first; });
        if (it != held.end())
            it->second = entry.second;
        else
            held.append(entry);
    }
    return true;
}

bool MemorySettingsStore::removeEntries(const QString& list)
{
    if (failWrites)
        return false;
    ++writeCount;
    // Only the list goes; a text stored along with it stays.
    m_entries.remove(list);
    return true;
}

} // namespace trovane::test
