#pragma once

// The other device of the window's end-to-end tests: `trovane-cli` in a profile of
// its own, receiving on one loopback address. TROVANE_CLI is the program's path.

#include "test_support.h"

#include <QHostAddress>
#include <QProcess>
#include <QTest>

namespace trovane::test {

// Runs the command line once in `profile` and gives what it printed.
inline QString runCli(const QString& profile, const QStringList& arguments)
{
    QProcess cli;
    cli.start(QStringLiteral(TROVANE_CLI), QStringList{QStringLiteral("--profile"), profile} + arguments);
    if (!QTest::qWaitFor([&] { return cli.state() == QProcess::NotRunning; }, 60'000)) {
        cli.kill();
        cli.waitForFinished();
    }
    return QString::fromUtf8(cli.readAllStandardOutput() + cli.readAllStandardError());
}

// `trovane-cli receive --accept-all`; its record is the first line it prints.
struct CliReceiver
{
    QProcess process;
    QByteArray output;
    QString record;

    bool start(const QString& profile, const QString& address)
    {
        QObject::connect(&process, &QProcess::readyReadStandardOutput,
                         [this] { output += process.readAllStandardOutput(); });
        process.start(QStringLiteral(TROVANE_CLI),
                      {QStringLiteral("--profile"), profile, QStringLiteral("receive"),
                       QStringLiteral("--bind"), address, QStringLiteral("--port"),
                       QString::number(freePort(QHostAddress(address))), QStringLiteral("--accept-all")});
        if (!QTest::qWaitFor([&] { return output.contains('\n'); }, 30'000))
            return false;
        record = QString::fromUtf8(output.left(output.indexOf('\n')));
        return true;
    }
    bool stop()
    {
        process.terminate();
        return process.waitForFinished(10'000);
    }
};

} // namespace trovane::test
