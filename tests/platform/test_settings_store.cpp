/*
 * Exercises SqliteSettingsStore on files in temporary folders: values written through one handle
 * must be read by another, after reopening or while both are open. A read of a removed key, or of
 * one that holds another type, has to come back as absent. Two tests look at file permissions
 * instead, for a database the store creates and for a file that was there before.
 */
#include "platform/sqlite_settings_store.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace trovane;

class TestSettingsStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void valuesSurviveReopening()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("profile/settings.sqlite"));
        {
            // The block closes this store before the next one opens, so the values checked below
            // come from the file and not from memory.
            SqliteSettingsStore store(path);
            QVERIFY(store.setText(QStringLiteral("device_id"), QStringLiteral("abc ü")));
            QVERIFY(store.setBoolean(QStringLiteral("tls_long_lived"), true));
            QVERIFY(
                store.setTextList(QStringLiteral("list"), {QStringLiteral("a"), QStringLiteral("\"b\"")}));
            QVERIFY(store.setText(QStringLiteral("gone"), QStringLiteral("x")));
            QVERIFY(store.remove(QStringLiteral("gone")));
            // Progress records read back as any other text.
            QVERIFY(store.setProgressText(QStringLiteral("progress"), QStringLiteral("p")));
            QVERIFY(store.setProgressText(QStringLiteral("done"), QStringLiteral("d")));
            QVERIFY(store.removeProgress(QStringLiteral("done")));
        }
        SqliteSettingsStore store(path);
        QCOMPARE(store.text(QStringLiteral("device_id")), QStringLiteral("abc ü"));
        QCOMPARE(store.boolean(QStringLiteral("tls_long_lived")), true);
        QCOMPARE(store.textList(QStringLiteral("list")),
                 (QStringList{QStringLiteral("a"), QStringLiteral("\"b\"")}));
        QVERIFY(!store.text(QStringLiteral("gone")));
        QVERIFY(!store.text(QStringLiteral("done")));
        QCOMPARE(store.text(QStringLiteral("progress")), QStringLiteral("p"));
        // Keys come back in alphabetical order, not in the order written, and the removed "gone"
        // and "done" are not among them.
        QCOMPARE(store.keys(), (QStringList{QStringLiteral("device_id"), QStringLiteral("list"),
                                            QStringLiteral("progress"), QStringLiteral("tls_long_lived")}));
    }

    void wrongTypeReadsAsAbsent()
    {
        QTemporaryDir dir;
        SqliteSettingsStore store(dir.filePath(QStringLiteral("s.sqlite")));
        QVERIFY(store.setBoolean(QStringLiteral("k"), true));
        QVERIFY(!store.text(QStringLiteral("k")));
        QVERIFY(!store.textList(QStringLiteral("k")));
        // Writing text over the boolean replaces its type too, so now the boolean read finds
        // nothing.
        QVERIFY(store.setText(QStringLiteral("k"), QStringLiteral("v")));
        QVERIFY(!store.boolean(QStringLiteral("k")));
    }

    void databaseIsOwnerOnly()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("new/settings.sqlite"));
        SqliteSettingsStore store(path);
        QVERIFY(store.setText(QStringLiteral("tls_key"), QStringLiteral("secret")));
        const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
        for (const QString& file : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")}) {
            // SQLite keeps these two side files for its write-ahead log and may not have them at
            // this moment, so a name that is not there is passed over.
            if (!QFile::exists(file))
                continue;
            // Qt also reports the current user's rights, as ReadUser and WriteUser; they are
            // masked out so that the rest can be compared exactly with the owner's bits.
            const auto permissions = QFile::permissions(file) & ~(QFile::ReadUser | QFile::WriteUser);
            QCOMPARE(permissions, ownerOnly);
        }
    }

    void existingWorldReadableFileIsNarrowed()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.sqlite"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        // Opening alone has to narrow the rights: no value is written before the check.
        SqliteSettingsStore store(path);
        QVERIFY(!(QFile::permissions(path) & QFile::ReadOther));
    }

    void twoHandlesShareOneFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.sqlite"));
        SqliteSettingsStore first(path);
        SqliteSettingsStore second(path);
        QVERIFY(first.setText(QStringLiteral("k"), QStringLiteral("1")));
        // Both handles stay open, so a value cached by either would show here as an old or absent
        // one.
        QCOMPARE(second.text(QStringLiteral("k")), QStringLiteral("1"));
        QVERIFY(second.setText(QStringLiteral("k"), QStringLiteral("2")));
        QCOMPARE(first.text(QStringLiteral("k")), QStringLiteral("2"));
    }
};

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "test_settings_store.moc"
