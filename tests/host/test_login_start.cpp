/*
 * Checks the autostart entry at two levels: execArgument alone, for how one argument is quoted,
 * and LoginStart on real files in a temporary folder. The switch is followed through on, on again,
 * off and hidden, comparing the file on disk with what enabled() says and with how often it
 * signalled. A last test makes writing impossible and expects a report instead of a changed state.
 */
#include "host/login_start.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace trovane;

// "Start at log-in" is an XDG autostart entry: written, read back, removed, and an
// entry the format's own validator accepts, whatever the program's path holds.
class TestLoginStart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void execArguments_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain") << "/usr/bin/trovane"
                               << "/usr/bin/trovane";
        QTest::newRow("a space") << "/home/a b/trovane"
                                 << "\"/home/a b/trovane\"";
        // Each of the four characters gets a backslash and the whole is put in double quotes, so
        // the backslash itself becomes two.
        QTest::newRow("quote, dollar, backslash, backtick") << "/p/\"$x\\`"
                                                            << "\"/p/\\\"\\$x\\\\\\`\"";
        // In an Exec line a percent sign starts a field code, so a literal one is doubled: 100% is
        // written 100%%.
        QTest::newRow("a percent sign") << "/p/100%"
                                        << "\"/p/100%%\"";
        // Written as a pair of quotes, since an empty argument would otherwise vanish from the
        // line.
        QTest::newRow("empty") << ""
                               << "\"\"";
    }

    void execArguments()
    {
        QFETCH(QString, argument);
        QFETCH(QString, written);
        QCOMPARE(execArgument(argument), written);
    }

    void switchesTheEntry()
    {
        QTemporaryDir config;
        const QString folder = config.filePath(QStringLiteral("autostart"));
        // The folder does not exist yet, so switching on has to create it. The path has a space
        // and one argument both a space and a percent sign, while the two options need no quoting.
        LoginStart start(QStringLiteral("/opt/my apps/trovane"),
                         {QStringLiteral("--profile"), QStringLiteral("/home/a/100% work"),
                          QStringLiteral("--background")},
                         folder, QStringLiteral("app.trovane.Trovane.desktop"));
        QSignalSpy changed(&start, &LoginStart::enabledChanged);
        QVERIFY(!start.enabled());

        start.setEnabled(true);
        QVERIFY(start.enabled());
        QCOMPARE(changed.size(), 1);
        QFile entry(start.entryPath());
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(entry.readAll());
        entry.close();
        // The closing newline is part of the match, so nothing may follow the last argument.
        QVERIFY2(text.contains(QStringLiteral(
                     "Exec=\"/opt/my apps/trovane\" --profile \"/home/a/100%% work\" --background\n")),
                 qPrintable(text));
        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        // The validator is an optional tool; where it is missing, only the comparison above guards
        // the format.
        if (!validator.isEmpty()) {
            QProcess validate;
            validate.start(validator, {start.entryPath()});
            QVERIFY(validate.waitForFinished());
            QVERIFY2(validate.exitCode() == 0, validate.readAllStandardOutput().constData());
        }

        start.setEnabled(true); // already on: nothing happens
        QCOMPARE(changed.size(), 1);
        start.setEnabled(false);
        QVERIFY(!start.enabled());
        QVERIFY(!QFile::exists(start.entryPath()));
        QCOMPARE(changed.size(), 2);

        // A desktop's own panel switches an entry off by hiding it.
        QVERIFY(entry.open(QIODevice::WriteOnly));
        // The file exists again at the same path, yet enabled() must say no. It therefore has to
        // read the entry afresh and heed Hidden, not just look for the file or recall the last
        // switch.
        entry.write(
            QByteArray("[Desktop Entry]\nType=Application\nName=Trovane\nExec=trovane\nHidden=true\n"));
        entry.close();
        QVERIFY(!start.enabled());
    }

    void refusalIsReported()
    {
        QTemporaryDir config;
        // The autostart folder's place is taken by a file.
        QFile blocker(config.filePath(QStringLiteral("autostart")));
        // With a plain file at this path, neither the folder nor an entry in it can be created.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        LoginStart start(QStringLiteral("/usr/bin/trovane"), {}, blocker.fileName(),
                         QStringLiteral("app.trovane.Trovane.desktop"));
        QSignalSpy failed(&start, &LoginStart::failed);
        start.setEnabled(true);
        // One report for one refused attempt, and the switch still reads as off.
        QCOMPARE(failed.size(), 1);
        QVERIFY(!start.enabled());
    }
};

QTEST_GUILESS_MAIN(TestLoginStart)
#include "test_login_start.moc"
