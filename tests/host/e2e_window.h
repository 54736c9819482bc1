#pragma once

// What the window's end-to-end tests share: the program's window over a profile, and
// the other device, `trovane-cli` in a profile of its own receiving on one loopback
// address (or a second window). TROVANE_CLI is the command line's path.

#include "app/qml/home_screen.h"
#include "app/qml/qr_code.h"
#include "app/qml/shell.h"
#include "host/desktop_application.h"
#include "item_search.h"
#include "platform/profile.h"
#include "test_support.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QHostAddress>
#include <QLineEdit>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <functional>
#include <optional>

namespace trovane::test {

// Runs the command line once in `profile` and gives what it printed.
inline QString runCli(const QString& profile, const QStringList& arguments)
{
    return test::runToEnd(QStringLiteral(TROVANE_CLI),
                          QStringList{QStringLiteral("--profile"), profile} + arguments);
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
    Shell::provideTo(engine, &application.shell());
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

// The files below `root`, wherever they are: each name with its path.
inline QHash<QString, QString> filesBelow(const QString& root)
{
    QHash<QString, QString> paths;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        paths.insert(QFileInfo(path).fileName(), path);
    }
    return paths;
}

// Their names, sorted.
inline QStringList namesBelow(const QString& root)
{
    QStringList names = filesBelow(root).keys();
    names.sort();
    return names;
}

inline QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool shown(QQuickItem* item)
{
    return item && item->isVisible() && item->opacity() > 0;
}

// A click in the middle of `item`, as a person's.
inline void click(QQuickWindow* window, QQuickItem* item)
{
    QVERIFY(item);
    QVERIFY2(item->isEnabled(), qPrintable(item->objectName()));
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
}

// The program's file or folder picker, answered with `path` as if chosen and confirmed.
inline bool answerFileDialog(const QString& path)
{
    QFileDialog* dialog = nullptr;
    const bool shownNow = QTest::qWaitFor(
        [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* picker = qobject_cast<QFileDialog*>(widget); picker && picker->isVisible())
                    dialog = picker;
            }
            return dialog != nullptr;
        },
        10'000);
    if (!shownNow)
        return false;
    const QFileInfo chosen(path);
    if (chosen.isDir()) {
        dialog->setDirectory(path);
    } else {
        // Typed into the name field, as a person would: selectFile() leaves a focused field as it is.
        dialog->setDirectory(chosen.absolutePath());
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!name)
            return false;
        name->setText(chosen.fileName());
    }
    static_cast<QDialog*>(dialog)->done(QDialog::Accepted); // as if its Choose button was pressed
    return true;
}

// The QR code `code` shows, read from the window's own pixels; empty while it is not
// readable yet (the dialog still opening).
inline std::optional<QString> readDrawnCode(QQuickWindow* window, QQuickItem* code)
{
    const QImage grabbed = window->grabWindow();
    const qreal ratio = window->effectiveDevicePixelRatio();
    const QRectF area = code->mapRectToScene(QRectF(0, 0, code->width(), code->height()));
    return decodeQr(grabbed.copy(QRectF(area.topLeft() * ratio, area.size() * ratio).toAlignedRect()));
}

// One device as the program opens it: its own profile, receiver on its own loopback
// address, main state, engine and window. Several can live in one process.
struct WindowDevice
{
    WindowDevice(const QString& profile, const QString& address)
        : application(Profile::resolve(profile), ReceiverBinding{address, freePort(QHostAddress(address))},
                      QStringLiteral("en"))
    {
        Shell::provideTo(engine, &application.shell());
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.load(QUrl(QStringLiteral("qrc:/Trovane/App/Main.qml")));
    }
    ~WindowDevice() { application.state().tearDown(); }

    // Shows the window and waits for start-up; false when it did not come up.
    bool open()
    {
        if (engine.rootObjects().isEmpty())
            return false;
        window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
        if (!window)
            return false;
        window->requestActivate();
        if (!QTest::qWaitForWindowExposed(window))
            return false;
        application.start();
        return QTest::qWaitFor(
            [&] { return application.state().startupFinished() && application.state().splashDone(); },
            15'000);
    }
    // The person turns to this window; false when it did not become the active one.
    bool activate()
    {
        window->requestActivate();
        return QTest::qWaitForWindowActive(window);
    }
    HomeScreen& screen() { return *qobject_cast<HomeScreen*>(application.shell().home()); }
    HomeLayout& layout() { return *application.shell().layout(); }
    QQuickItem* item(const QString& name) { return findItem(window->contentItem(), name); }
    QQuickItem* shownItem(const QString& objectName, const QString& value = {}, const char* property = "name")
    {
        return findShown(window->contentItem(), objectName, value, property);
    }
    bool paired(const QString& deviceId)
    {
        return application.state().directory().find(deviceId).has_value();
    }
    QString deviceId()
    {
        return application.state().localPeer() ? application.state().localPeer()->deviceId : QString();
    }

    // Destroyed in reverse: the engine and its screens go before what they show.
    DesktopApplication application;
    QQmlApplicationEngine engine;
    QQuickWindow* window = nullptr;
};

} // namespace trovane::test
