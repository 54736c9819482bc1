// Opening a received file or folder on Linux: the desktop's opener (xdg-open) is run
// and its exit code tells whether any application took the path. Here a stand-in
// opener on PATH records what it was given and answers as told.

#include "await_task.h"
#include "platform/desktop_url_launcher.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace trovane;
using trovane::test::awaitTask;

class TestDesktopUrlLauncher : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void localPathsAnswerByTheOpenersExitCode_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("opened");
        QTest::newRow("an application took it") << 0 << true;
        QTest::newRow("no application for this type") << 3 << false;
        QTest::newRow("the opener failed") << 4 << false;
    }
    void localPathsAnswerByTheOpenersExitCode()
    {
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
        QSKIP("Only Linux opens local paths through xdg-open.");
#endif
        QFETCH(int, exitCode);
        QFETCH(bool, opened);
        QTemporaryDir bin;
        const QString asked = bin.filePath(QStringLiteral("asked"));
        QFile opener(bin.filePath(DesktopUrlLauncher::fileManagerProgram()));
        QVERIFY(opener.open(QIODevice::WriteOnly));
        opener.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\nexit %2\n")
                         .arg(asked)
                         .arg(exitCode)
                         .toUtf8());
        opener.close();
        QVERIFY(opener.setPermissions(opener.permissions() | QFileDevice::ExeOwner));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);

        DesktopUrlLauncher launcher;
        const QString file = bin.filePath(QStringLiteral("plan 2.pdf"));
        const bool answer = awaitTask(launcher.openUrl(QUrl::fromLocalFile(file)));
        qputenv("PATH", path);

        QCOMPARE(answer, opened);
        QFile argument(asked);
        QVERIFY(argument.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(argument.readAll()), file);
    }
};

QTEST_GUILESS_MAIN(TestDesktopUrlLauncher)
#include "test_desktop_url_launcher.moc"
