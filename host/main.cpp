// trovane: the desktop window. Parses its options, hands its files to a running
// instance when there is one, and otherwise opens the window.

#include "app/home_layout.h"
#include "app/qml/shell.h"
#include "app/qml/texts.h"
#include "app/qml_user_port.h"
#include "host/desktop_url_launcher.h"
#include "host/single_instance.h"
#include "platform/diagnostics.h"
#include "platform/profile.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(Trovane_AppPlugin)

using namespace trovane;

namespace {

struct Options
{
    QString profileDirectory;
    QString language;
    bool verbose = false;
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
        else if (argument == QLatin1String("--verbose"))
            options.verbose = true;
        else if (!argument.startsWith(QLatin1String("--")))
            // Resolved here: the running instance has another working directory.
            options.paths.append(QFileInfo(argument).absoluteFilePath());
    }
    return options;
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

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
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
    Texts::setPreferredLanguage(options.language);
    QmlUserPort port;
    HomeLayout layout;
    DesktopUrlLauncher launcher;
    Shell shell(&port, &layout, &launcher);
    Shell::setInstance(&shell);

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/Trovane/App/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());

    QObject::connect(&instance, &SingleInstance::argumentsReceived, window, [&](const QStringList& paths) {
        shell.queuePaths(paths);
        bringForward(window);
    });
    QTimer::singleShot(1800, &shell, &Shell::leaveSplash);
    shell.queuePaths(options.paths);
    return app.exec();
}
