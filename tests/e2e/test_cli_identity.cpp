/*
 * Runs the `identity` verb of the command line twice on one temporary profile and checks that both
 * printed records carry the same device id and certificate fingerprint. The fingerprint is then
 * recomputed outside the program: the stored certificate is read from the profile's SQLite
 * settings and hashed by the `openssl` tool, so the two sides share no hashing code.
 */
#include "engine/identity/qr_peer.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace trovane;

// The command line as a person runs it: a profile folder, two runs, one identity.
class TestCliIdentity : public QObject
{
    Q_OBJECT

    static QString runIdentity(const QString& profile)
    {
        QProcess process;
        process.start(QStringLiteral(TROVANE_CLI),
                      {QStringLiteral("--profile"), profile, QStringLiteral("identity")});
        if (!process.waitForFinished(60'000) || process.exitCode() != 0)
            return {};
        // A timeout or a non-zero exit also comes back as an empty string, which the caller's
        // emptiness check turns into a failure.
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

private Q_SLOTS:
    void identityIsStableAndPinsTheCertificate()
    {
        QTemporaryDir profile;
        const QString first = runIdentity(profile.path());
        const QString second = runIdentity(profile.path());
        QVERIFY(!first.isEmpty());
        QVERIFY(!first.contains(QLatin1Char('\n')));
        const QrPeer a = QrPeer::parse(first);
        const QrPeer b = QrPeer::parse(second);
        QCOMPARE(a.deviceId, b.deviceId);
        QCOMPARE(a.fingerprint, b.fingerprint);
        QCOMPARE(a.port, 42443);
        QCOMPARE(a.syncMetadataVersion, 2);
        QVERIFY(QFileInfo::exists(profile.filePath(QStringLiteral("settings.sqlite"))));

        // The fingerprint is OpenSSL's own SHA-256 over the certificate's DER form.
        QProcess sqlite;
        QProcess openssl;
        // The pipe has to be set before either process starts; the certificate text python3 prints
        // then becomes the input of the shell command.
        sqlite.setStandardOutputProcess(&openssl);
        sqlite.start(QStringLiteral("python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute("
                                     "\"select value from settings where key='tls_cert'\").fetchone()[0])"),
                      profile.filePath(QStringLiteral("settings.sqlite"))});
        openssl.start(
            QStringLiteral("sh"),
            {QStringLiteral("-c"), QStringLiteral("openssl x509 -outform DER | openssl dgst -sha256 -r")});
        QVERIFY(sqlite.waitForFinished() && openssl.waitForFinished());
        // With `-r` the digest comes first, followed by a space and the input's name, so the first
        // field is the bare hex.
        const QString digest =
            QString::fromLatin1(openssl.readAllStandardOutput()).section(QLatin1Char(' '), 0, 0);
        QCOMPARE(digest, a.fingerprint);
    }
};

QTEST_GUILESS_MAIN(TestCliIdentity)
#include "test_cli_identity.moc"
