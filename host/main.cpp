// trovane: the desktop window. Parses its options, hands its files to a running
// instance when there is one, and otherwise opens the window.

#include "app/qml/home_screen.h"
#include "app/qml/shell.h"
#include "app/qml/texts.h"
#include "app/trovane_home_state.h"
#include "host/demo_bluetooth.h"
#include "host/desktop_application.h"
#ifdef TROVANE_DESKTOP_INTEGRATION
#include "host/away_notices.h"
#include "host/desktop_notifications.h"
#include "host/login_start.h"
#include "host/tray_presence.h"
#endif
#include "host/single_instance.h"
#include "host/trovane_main.h"
#include "platform/diagnostics.h"
#include "platform/errors.h"
#include "platform/profile.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTextStream>
#include <QTimer>

#include <memory>
#include <optional>

Q_IMPORT_QML_PLUGIN(Trovane_AppPlugin)

using namespace trovane;

namespace {

struct Options
{
    QString profileDirectory;
    QString language;
    ReceiverBinding binding;
    bool verbose = false;
    // Started at log-in: receive in the tray without opening the window, where there is a tray.
    bool background = false;
    // For the benchmark: says when the first frame is on screen.
    bool printFirstFrame = false;
    // For screenshots: a screen to open once start-up is done ("devices",
    // "receive-code", "choose-device", "ble-scanner").
    QString show;
    QStringList paths;
};

// Unknown options are ignored: a file manager or desktop entry may add its own.
Options parseOptions(const QStringList& arguments)
{
    Options options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--profile") && i + 1 < arguments.size())
            options.profileDirectory = arguments.at(++i);
        else if (argument == QLatin1String("--language") && i + 1 < arguments.size())
            options.language = arguments.at(++i);
        else if (argument == QLatin1String("--bind") && i + 1 < arguments.size())
            options.binding.address = arguments.at(++i);
        else if (argument == QLatin1String("--port") && i + 1 < arguments.size())
            options.binding.port = quint16(arguments.at(++i).toUInt());
        else if (argument == QLatin1String("--print-first-frame"))
            options.printFirstFrame = true;
        else if (argument == QLatin1String("--show") && i + 1 < arguments.size())
            options.show = arguments.at(++i);
        else if (argument == QLatin1String("--verbose"))
            options.verbose = true;
        else if (argument == QLatin1String("--background"))
            options.background = true;
        else if (!argument.startsWith(QLatin1String("--")))
            // Resolved here: the running instance has another working directory.
            options.paths.append(QFileInfo(argument).absoluteFilePath());
    }
    return options;
}

// Without a GPU, OpenGL is drawn by a JIT-compiled software rasteriser that costs about
// 65 MB of memory before the first frame; Qt Quick's own software renderer draws these
// screens the same for a fraction of it. A choice made in the environment stands.
void preferSoftwareRenderingWithoutGpu()
{
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND"))
        return;
#ifdef Q_OS_LINUX
    const QStringList renderNodes =
        QDir(QStringLiteral("/dev/dri")).entryList({QStringLiteral("renderD*")}, QDir::System);
    if (renderNodes.isEmpty())
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
#endif
}

const char* const usage = "usage: trovane [--profile DIR] [--language CODE] [--bind ADDRESS] [--port PORT]\n"
                          "               [--verbose] [--background] [FILE...]\n"
                          "       trovane --help | --version\n"
                          "\n"
                          "Opens the Trovane window, which receives from paired devices while it runs.\n"
                          "FILEs are queued for sending; a second start hands them to the open window.\n"
                          "\n"
                          "  --profile DIR     keep the settings in DIR, the documents in DIR/Documents\n"
                          "  --language CODE   show the window in this language (en, de, fr, ja, ...)\n"
                          "  --bind ADDRESS    receive on this IPv4 address only\n"
                          "  --port PORT       receive on this port instead of 42443\n"
                          "  --verbose         print diagnostic lines on standard error\n"
                          "  --background      receive in the tray without opening the window\n"
                          "\n"
                          "Without a window: trovane-cli. More in `man trovane`.\n";

// --help and --version are answered before any window system is reached, so they work
// over SSH and in scripts. Nothing else is: a desktop may hand over its own options.
std::optional<int> answerWithoutWindow(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QLatin1String argument(argv[i]);
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            QTextStream(stdout) << usage;
            return 0;
        }
        if (argument == QLatin1String("--version")) {
            QTextStream(stdout) << "trovane " << TROVANE_VERSION << '\n';
            return 0;
        }
        if (argument == QLatin1String("--"))
            break;
    }
    return std::nullopt;
}

void bringForward(QQuickWindow* window)
{
    if (window->visibility() == QWindow::Minimized)
        window->showNormal();
    window->show();
    window->raise();
    window->requestActivate();
}

} // namespace

int runTrovane(int argc, char* argv[], QAbstractNativeEventFilter* windowFilter)
{
    QElapsedTimer clock;
    clock.start();
    if (const std::optional<int> answered = answerWithoutWindow(argc, argv))
        return *answered;
    QApplication app(argc, argv);
    if (windowFilter != nullptr)
        app.installNativeEventFilter(windowFilter);
    QApplication::setApplicationName(QStringLiteral("Trovane"));
    QApplication::setApplicationVersion(QStringLiteral(TROVANE_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("trovane"));
    const Options options = parseOptions(app.arguments());

    // The delivered program writes no log; --verbose shows the diagnostic lines.
    if (options.verbose)
        setDiagnosticSink([](const QString& line) { QTextStream(stderr) << line << Qt::endl; });
    else
        setDiagnosticSink([](const QString&) {});

    const Profile profile = Profile::resolve(options.profileDirectory);
    SingleInstance instance(SingleInstance::serverNameFor(profile.directory));
    if (instance.handOver(options.paths))
        return 0;
    if (!instance.listen() && instance.handOver(options.paths))
        return 0;

    QQuickStyle::setStyle(QStringLiteral("Material"));
    preferSoftwareRenderingWithoutGpu();
    Texts::setPreferredLanguage(options.language);
    // Made-up nearby devices for pictures of the Bluetooth page on a computer without
    // an adapter; only an explicit environment setting brings them in.
    BleRadios radios;
    if (DemoBluetooth::requested())
        radios = {&DemoBluetooth::makePeripheral, &DemoBluetooth::makeCentral};
    DesktopApplication application(profile, options.binding, options.language, std::move(radios));

#ifdef TROVANE_DESKTOP_INTEGRATION
    LoginStart* loginStart = LoginStart::forProfile(options.profileDirectory, &app);
    application.shell().setLoginStart(loginStart);
    QObject::connect(loginStart, &LoginStart::failed, &app, [&application](const QString& error) {
        application.state().reporter().showErrorPopup(
            Failure{application.localizations().loginStartFailed(), std::make_exception_ptr(Error(error))});
    });
#endif

    QQmlApplicationEngine engine;
    Shell::provideTo(engine, &application.shell());
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/Trovane/App/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());

    QObject::connect(&instance, &SingleInstance::argumentsReceived, window, [&](const QStringList& paths) {
        application.receiveSharedFiles(paths);
        bringForward(window);
    });
#ifdef TROVANE_DESKTOP_INTEGRATION
    // The tray keeps a closed window's receiver running; notifications reach a person
    // who is not looking at the window.
    TrayPresence tray(application.state(), application.port(), application.store(),
                      application.localizations());
    tray.watch(window);
    DesktopNotifications notifications(QDBusConnection::sessionBus());
    AwayNotices awayNotices(
        notifications, application.port(), *application.state().transfers(), application.localizations(),
        [window] { return !window->isActive(); }, [window] { bringForward(window); });
    if (options.background && tray.shown()) {
        window->hide();
        QTimer::singleShot(0, window, [&] { application.start(); });
    }
#endif
    // Start-up begins once the window shows, so the splash is on screen while it runs.
    auto firstFrame = std::make_shared<QMetaObject::Connection>();
    *firstFrame = QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&, firstFrame] {
            QObject::disconnect(*firstFrame);
            if (options.printFirstFrame)
                QTextStream(stdout) << "first frame after " << clock.elapsed() << " ms" << Qt::endl;
            application.start();
            if (!options.paths.isEmpty())
                application.receiveSharedFiles(options.paths);
        },
        Qt::QueuedConnection);
    if (!options.show.isEmpty()) {
        QObject::connect(&application.shell(), &Shell::splashDoneChanged, window, [&] {
            auto* screen = qobject_cast<HomeScreen*>(application.shell().home());
            if (!screen)
                return;
            if (options.show == QLatin1String("devices"))
                application.shell().layout()->selectMobileTab(TrovaneHomeState::devicesTab);
            else if (options.show == QLatin1String("receive-code"))
                screen->showReceive();
            else if (options.show == QLatin1String("choose-device"))
                screen->openChooseDevice();
            else if (options.show == QLatin1String("ble-scanner"))
                screen->scanBle();
        });
    }
    return app.exec();
}

#ifndef Q_OS_WIN
// On Windows the program starts in host/windows_main.cpp, which runs the window the same way.
int main(int argc, char* argv[])
{
    return runTrovane(argc, argv);
}
#endif
