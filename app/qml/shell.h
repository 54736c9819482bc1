#pragma once

#include "app/home_layout.h"
#include "app/qml/qml_user_port.h"

#include <QFont>
#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace trovane {

class UrlLauncher;

// What the screens reach beyond the main state: the user port they answer, the layout
// choice, the website and version for the menu and the legal page, the motion setting,
// and the entry for files dropped on the window. The program gives each engine its
// shell before it loads the window; screens loaded without one get a default.
class Shell final : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(trovane::QmlUserPort* port READ port CONSTANT)
    Q_PROPERTY(trovane::HomeLayout* layout READ layout CONSTANT)
    Q_PROPERTY(QString websiteAddress READ websiteAddress CONSTANT)
    Q_PROPERTY(QString versionLine READ versionLine CONSTANT)
    Q_PROPERTY(bool reducedMotion READ reducedMotion WRITE setReducedMotion NOTIFY reducedMotionChanged)
    Q_PROPERTY(bool splashDone READ splashDone NOTIFY splashDoneChanged)
    // The main state the panes read; null until the program has made it.
    Q_PROPERTY(QObject* home READ home NOTIFY homeChanged)
    // "Start at log-in" where the desktop has it (an object with a writable `enabled`);
    // null elsewhere, and the menu leaves the entry out.
    Q_PROPERTY(QObject* loginStart READ loginStart CONSTANT)

public:
    Shell(QmlUserPort* port, HomeLayout* layout, UrlLauncher* launcher, QObject* parent = nullptr);

    // The shell the screens loaded into `engine` get; the caller keeps ownership and
    // keeps it alive as long as the engine. Bound to the engine rather than the process,
    // so two windows in one process (one per profile) each reach their own main state.
    static void provideTo(QQmlEngine& engine, Shell* shell);
    static Shell* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    QmlUserPort* port() const { return m_port; }
    HomeLayout* layout() const { return m_layout; }
    QString websiteAddress() const;
    // "Trovane 0.1.0 (build 1)"
    QString versionLine() const;
    bool reducedMotion() const { return m_reducedMotion; }
    void setReducedMotion(bool reduced);
    bool splashDone() const { return m_splashDone; }
    // Start-up decides when the splash goes; it never comes back.
    void leaveSplash();
    QObject* home() const { return m_home; }
    QObject* loginStart() const { return m_loginStart; }
    // Before the window is loaded.
    void setLoginStart(QObject* loginStart) { m_loginStart = loginStart; }
    void setHome(QObject* home);

    // Opens the website in the browser; false when nothing could open it.
    // Hands the website to the browser.
    Q_INVOKABLE void openWebsite() const;
    // A file name shortened in the middle to fit `width` in `font`.
    Q_INVOKABLE QString middleEllipsis(const QString& text, const QFont& font, qreal width) const;
    // Files and folders dropped on the window or handed over by a second start.
    Q_INVOKABLE void queueUrls(const QList<QUrl>& urls);
    void queuePaths(const QStringList& paths);

Q_SIGNALS:
    void reducedMotionChanged();
    void splashDoneChanged();
    void homeChanged();
    // Existing local paths, in the order given.
    void pathsQueued(const QStringList& paths);

private:
    QmlUserPort* m_port;
    HomeLayout* m_layout;
    UrlLauncher* m_launcher;
    bool m_reducedMotion;
    bool m_splashDone = false;
    QObject* m_home = nullptr;
    QObject* m_loginStart = nullptr;
};

} // namespace trovane
