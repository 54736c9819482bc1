#pragma once

// What the window's end-to-end tests share: the program's window over a profile, and
// the other device, `trovane-cli` in a profile of its own receiving on one loopback
// address. TROVANE_CLI is the command line's path.

#include "app/qml/shell.h"
#include "host/desktop_application.h"
#include "test_support.h"

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTest>

namespace trovane::test {

// Runs the command line once in `profile` and gives what it printed.
inline QString runCli(const QString& profile, const QStringList& arguments)
{
    return test::runToEnd(QStringLiteral(TROVANE_CLI), QStringList{QStringLiteral("--profile"), profile} + arguments);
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

// Shows the program's window over `application` and starts it; null when the window
// could not be made or shown.
inline QQuickWindow* openWindow(QQmlApplicationEngine& engine, DesktopApplication& application)
{
    Shell::setInstance(&application.shell());
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/Trovane/App/Main.qml")));
    auto* window = engine.rootObjects().isEmpty()
                       ? nullptr
                       : qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    if (!window)
        return nullptr;
    window->requestActivate();
    if (!QTest::qWaitForWindowExposed(window))
        return nullptr;
    application.start();
    return window;
}

inline bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace trovane::test
