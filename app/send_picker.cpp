/*
 * Turns dialog choices and dropped paths into entries of the send queue. Each coroutine awaits the
 * dialog, a folder walk on a worker, or both, and keeps a failure until the try block is over. It
 * then does nothing if the picker is gone, shows the error, or updates the queue from the result.
 * Folders are listed by walkFolder(), which is static and touches no picker state, so it can run
 * on the worker.
 */
#include "app/send_picker.h"

#include "app/send_queue.h"
#include "core/error_reporter.h"
#include "core/user_port.h"
#include "platform/errors.h"
#include "platform/worker.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QUuid>

namespace trovane {

namespace {

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Builds an outgoing entry from file metadata alone. A link keeps its own name but takes its
// target's path and size: "a.txt" pointing to "/data/b.txt" is queued as "/data/b.txt" under the
// name "a.txt".
PickedFile entryFor(const QFileInfo& info)
{
    PickedFile entry;
    entry.id = newId();
    // A link picked directly is resolved here, once: the send opens the file
    // it pointed to when picked and never follows a link it finds later.
    const QString path = info.isSymLink() ? info.canonicalFilePath() : info.absoluteFilePath();
    entry.file = FileRecord{path, info.fileName(), std::nullopt, info.size()};
    entry.outgoing = true;
    return entry;
}

// The last non-empty segment: "/home/ana/Photos/" is "Photos".
QString folderName(const QString& folder)
{
    // Skipping empty parts removes the effect of a trailing slash. The root "/" has no segments at
    // all, so the given string is returned instead.
    const QStringList segments = QDir::fromNativeSeparators(folder).split(u'/', Qt::SkipEmptyParts);
    return segments.isEmpty() ? folder : segments.constLast();
}

} // namespace

SendPicker::SendPicker(SendQueue& queue, UserPort& port, ErrorReporter& reporter,
                       AppLocalizations localizations)
    : m_queue(queue), m_port(port), m_reporter(reporter), m_localizations(std::move(localizations)),
      m_alive(std::make_shared<bool>(true))
{
}

SendPicker::~SendPicker()
{
    *m_alive = false;
}

QList<PickedFile> SendPicker::walkFolder(const QString& folder)
{
    const QFileInfo root(folder);
    // A missing path fails here as well. Without the check the walk would find nothing and look
    // like an empty folder.
    if (!root.isDir())
        throw FileSystemError(QStringLiteral("Not a folder: %1").arg(folder), folder);
    const QString name = folderName(folder);
    const QDir base(root.absoluteFilePath());
    QList<PickedFile> entries;
    // Hidden files count as files here: only a leading "." in the file's own name
    // leaves it out, so ordinary files inside hidden folders are taken.
    QDirIterator it(base.path(), QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.fileName().startsWith(u'.') || info.isSymLink())
            continue;
        PickedFile entry = entryFor(info);
        // For the folder "/home/ana/Photos" the file "2024/a.jpg" below it gets
        // "Photos\2024/a.jpg": the folder's name, one backslash, then the path as QDir gives it.
        entry.relativePath = name + QLatin1Char('\\') + base.relativeFilePath(info.absoluteFilePath());
        entries.append(std::move(entry));
    }
    return entries;
}

QCoro::Task<void> SendPicker::pickFiles()
{
    // The coroutine's own reference to the flag, still readable when the picker and its members
    // are gone by the time the dialog answers.
    const std::shared_ptr<bool> alive = m_alive;
    std::optional<QStringList> paths;
    // C++ allows no co_await inside a catch handler, so the failure is stored there and the popup
    // awaited afterwards.
    MaybeFailure failure;
    // Requests are built before the co_await: GCC 12 miscompiles temporaries made there.
    FilesPick request{m_localizations.actionSelectFiles(), true};
    try {
        paths = co_await m_port.pickFiles(std::move(request));
    } catch (...) {
        failure = currentFailure(QString());
    }
    // Nothing more once the window is gone (one co_return: early ones fight destruction).
    if (!*alive) {
    } else if (failure) {
        failure->message = m_localizations.pickFailed(failure->errorText());
        co_await m_reporter.showErrorPopup(std::move(*failure));
    } else if (paths) {
        QList<PickedFile> entries;
        for (const QString& path : std::as_const(*paths)) {
            const QFileInfo info(path);
            // Folders, and files that vanished after they were chosen, are passed over without a
            // message.
            if (info.isFile())
                entries.append(entryFor(info));
        }
        m_queue.append(entries);
    }
}

QCoro::Task<void> SendPicker::pickFolder()
{
    const std::shared_ptr<bool> alive = m_alive;
    std::optional<QString> folder;
    QList<PickedFile> entries;
    MaybeFailure failure;
    FolderQuestion request{.title = m_localizations.folderPickTitle(), .startFolder = {}};
    try {
        folder = co_await m_port.pickFolder(std::move(request));
        // The picker may go while the dialog is open, so the flag is tested before starting a walk
        // as well as after it.
        if (folder && *alive) {
            auto walk = runOnWorker([path = *folder] { return walkFolder(path); });
            entries = co_await walk;
        }
    } catch (...) {
        failure = currentFailure(QString());
    }
    // A cancelled dialog leaves both `folder` and `failure` empty. A dialog that threw has no
    // folder either, so the failure has to be tested too or its message would be lost.
    if (!*alive || (!folder && !failure)) {
        // cancelled, or the window is gone
    } else if (failure) {
        failure->message = m_localizations.folderFailed(failure->errorText());
        co_await m_reporter.showErrorPopup(std::move(*failure));
    } else if (entries.isEmpty()) {
        // An empty folder leaves the queue as it was; only a walk that found files replaces the
        // list.
        m_reporter.snack(m_localizations.folderEmpty());
    } else {
        const int count = int(entries.size());
        m_queue.replaceAll(entries);
        m_reporter.snack(m_localizations.folderReady(count, folderName(*folder)));
    }
}

QCoro::Task<void> SendPicker::queuePaths(QStringList paths)
{
    const std::shared_ptr<bool> alive = m_alive;
    QList<PickedFile> entries;
    MaybeFailure failure;
    try {
        // The lambda copies the paths and does not capture `this`, because the worker may still be
        // walking after the picker is gone.
        auto walk = runOnWorker([paths] {
            QList<PickedFile> found;
            for (const QString& path : paths) {
                const QFileInfo info(path);
                // A path that is neither folder nor file is skipped. If a folder disappears
                // between this test and its walk, walkFolder() throws and nothing from the whole
                // drop is queued, not even the files already found.
                if (info.isDir())
                    found.append(walkFolder(path));
                else if (info.isFile())
                    found.append(entryFor(info));
            }
            return found;
        });
        entries = co_await walk;
    } catch (...) {
        failure = currentFailure(QString());
    }
    // Nothing more once the window is gone.
    if (!*alive) {
    } else if (failure) {
        failure->message = m_localizations.folderFailed(failure->errorText());
        co_await m_reporter.showErrorPopup(std::move(*failure));
    } else {
        m_queue.append(entries);
    }
}

} // namespace trovane
