#pragma once

#include "engine/identity/qr_peer.h"
#include "platform/clock.h"
#include "platform/settings_store.h"

#include <QHash>
#include <QHostAddress>
#include <QTemporaryDir>
#include <QVariant>

namespace trovane::test {

// A clock that says what the test sets.
class FakeClock final : public Clock
{
public:
    explicit FakeClock(QDateTime now = QDateTime::currentDateTimeUtc()) : m_now(std::move(now)) {}
    QDateTime now() const override { return m_now; }
    void set(const QDateTime& now) { m_now = now; }
    void advance(qint64 milliseconds) { m_now = m_now.addMSecs(milliseconds); }

private:
    QDateTime m_now;
};

// An in-memory settings store whose writes can be made to fail.
class MemorySettingsStore final : public SettingsStore
{
public:
    std::optional<QString> text(const QString& key) const override;
    std::optional<bool> boolean(const QString& key) const override;
    std::optional<QStringList> textList(const QString& key) const override;
    QStringList keys() const override;
    bool setText(const QString& key, const QString& value) override;
    bool setBoolean(const QString& key, bool value) override;
    bool setTextList(const QString& key, const QStringList& value) override;
    bool remove(const QString& key) override;
    QList<Entry> entries(const QString& list) const override;
    bool setTextWithEntries(const QString& key, const QString& value, const QString& list,
                            const QList<Entry>& entries) override;
    bool removeEntries(const QString& list) override;

    bool failWrites = false;
    bool failReads = false;
    int writeCount = 0;

private:
    bool store(const QString& key, const QVariant& value);
    QHash<QString, QVariant> m_values;
    QHash<QString, QList<Entry>> m_entries;
};

// A well-formed certificate fingerprint made from `seed` (the SHA-256 of its text).
QString fingerprintOf(const QString& seed);

// A paired device's record: "Device {id}" at 127.0.0.9 with the fingerprint of "fp-{id}".
QrPeer peerRecord(const QString& id, const QDateTime& expiresAt = QrPeer::localExpiry());

// A free port on `address` (nothing else binds these test addresses).
quint16 freePort(const QHostAddress& address);

// Runs a program to its end (killed after a minute) and returns its output and errors.
QString runToEnd(const QString& program, const QStringList& arguments);

} // namespace trovane::test
