#include "platform/desktop_url_launcher.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcess>

#include <qcoro/qcoroprocess.h>

#include <memory>

namespace trovane {

QString DesktopUrlLauncher::fileManagerProgram()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("explorer");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("open");
#else
    return QStringLiteral("xdg-open");
#endif
}

QCoro::Task<bool> DesktopUrlLauncher::openUrl(QUrl url)
{
#if !defined(Q_OS_WIN) && !defined(Q_OS_MACOS)
    // For a local file or folder Qt starts xdg-open without waiting for it, so it
    // reports success even when no application takes the file: run it here and
    // read its answer instead.
    if (url.isLocalFile()) {
        const bool opened = co_await runFileManager(url.toLocalFile());
        co_return opened;
    }
#endif
    // Without a GUI application the platform services are not loaded and
    // QDesktopServices cannot answer.
    const bool opened = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr &&
                        url.isValid() && QDesktopServices::openUrl(url);
    co_return opened;
}

QCoro::Task<bool> DesktopUrlLauncher::runFileManager(QString folder)
{
    auto process = std::make_unique<QProcess>();
    process->setProgram(fileManagerProgram());
    process->setArguments({folder});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    bool ok = false;
    auto started = qCoro(*process).start();
    const bool running = co_await started;
    if (running) {
        auto finished = qCoro(*process).waitForFinished(m_exitTimeout);
        const bool exited = co_await finished;
        if (!exited) {
            // Still running: it opened something and stays with it (xdg-open without a
            // desktop session waits for the program it started). Leave it be.
            QProcess* stays = process.release();
            QObject::connect(stays, &QProcess::finished, stays, &QObject::deleteLater);
            co_return true;
        }
#ifdef Q_OS_WIN
        // Explorer ends with 1 when it opened the folder as well.
        ok = process->exitStatus() == QProcess::NormalExit;
#else
        ok = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
#endif
    }
    co_return ok;
}

} // namespace trovane
