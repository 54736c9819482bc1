/*
 * Backs the QML singleton through which screens reach window-wide state and small services.
 * provideTo() stores a shell on an engine as a dynamic property and create() hands it back when
 * QML asks for the singleton, so provideTo() has to run first. The setters signal only real
 * changes. Dropped URLs are narrowed to local paths, then to existing ones, before pathsQueued()
 * carries them on.
 */
#include "app/qml/shell.h"

#include "app/home_layout.h"
#include "app/middle_ellipsis.h"
#include "app/qml/qml_user_port.h"
#include "platform/url_launcher.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QQmlEngine>

namespace trovane {

namespace {

// The engine's dynamic property that holds its shell.
constexpr char shellProperty[] = "trovaneShell";

// Desktops offer no common reduce-motion query to Qt 6.4, so the setting comes from the
// environment: TROVANE_REDUCE_MOTION=1 stills every animation.
bool motionReducedByEnvironment()
{
    const QByteArray value = qgetenv("TROVANE_REDUCE_MOTION");
    // Unset, empty and "0" mean off; other text turns it on, even "false".
    return !value.isEmpty() && value != "0";
}

} // namespace

Shell::Shell(QmlUserPort* port, HomeLayout* layout, UrlLauncher* launcher, QObject* parent)
    : QObject(parent), m_port(port), m_layout(layout), m_launcher(launcher),
      m_reducedMotion(motionReducedByEnvironment())
{
}

void Shell::provideTo(QQmlEngine& engine, Shell* shell)
{
    engine.setProperty(shellProperty, QVariant::fromValue(static_cast<QObject*>(shell)));
}

Shell* Shell::create(QQmlEngine* engine, QJSEngine*)
{
    auto* shell = qobject_cast<Shell*>(engine->property(shellProperty).value<QObject*>());
    if (!shell) {
        // Screens loaded on their own (tests): a port nobody answers, a default layout,
        // gone with the engine.
        shell = new Shell(new QmlUserPort, new HomeLayout, nullptr, engine);
        // The constructor only stores these pointers, so parenting them here is what frees both
        // with the fallback shell.
        shell->m_port->setParent(shell);
        shell->m_layout->setParent(shell);
    }
    // The QML engine must not delete a shell that belongs to the caller; the fallback still goes
    // through its parent.
    QQmlEngine::setObjectOwnership(shell, QQmlEngine::CppOwnership);
    return shell;
}

QString Shell::websiteAddress() const
{
    return QStringLiteral(TROVANE_WEBSITE);
}

QString Shell::versionLine() const
{
    return QStringLiteral("Trovane %1 (build %2)")
        .arg(QCoreApplication::applicationVersion(), QStringLiteral(TROVANE_BUILD_NUMBER));
}

void Shell::setReducedMotion(bool reduced)
{
    if (reduced == m_reducedMotion)
        return;
    m_reducedMotion = reduced;
    Q_EMIT reducedMotionChanged();
}

void Shell::leaveSplash()
{
    if (m_splashDone)
        return;
    m_splashDone = true;
    Q_EMIT splashDoneChanged();
}

void Shell::setHome(QObject* home)
{
    if (home == m_home)
        return;
    m_home = home;
    Q_EMIT homeChanged();
}

void Shell::openWebsite() const
{
    if (m_launcher)
        m_launcher->openUrl(QUrl(websiteAddress())); // not awaited: the browser takes it from here
}

QString Shell::middleEllipsis(const QString& text, const QFont& font, qreal width) const
{
    const QFontMetricsF metrics(font);
    // Qualified because the member of the same name hides the free function here.
    return trovane::middleEllipsis(
        text, width, [&](const QString& candidate) { return metrics.horizontalAdvance(candidate); });
}

void Shell::queueUrls(const QList<QUrl>& urls)
{
    QStringList paths;
    for (const QUrl& url : urls) {
        // A web link has no local path and is dropped.
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    queuePaths(paths);
}

void Shell::queuePaths(const QStringList& paths)
{
    QStringList existing;
    for (const QString& path : paths) {
        // Relative paths are resolved against the current directory. Given "", "/tmp/a" and
        // "/gone" with only "/tmp/a" existing, the signal carries just "/tmp/a"; when nothing is
        // left, no signal is sent.
        if (!path.isEmpty() && QFileInfo::exists(path))
            existing.append(QFileInfo(path).absoluteFilePath());
    }
    if (!existing.isEmpty())
        Q_EMIT pathsQueued(existing);
}

} // namespace trovane
