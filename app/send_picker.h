#pragma once

#include "core/picked_file.h"
#include "l10n/app_localizations.h"

#include <QList>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>

namespace trovane {

class ErrorReporter;
class SendQueue;
class UserPort;

// Adds files to the send queue from the platform's dialogs and from what the person
// drops on the window. Only paths, names and sizes are read; contents are read when
// they are sent.
class SendPicker final
{
public:
    SendPicker(SendQueue& queue, UserPort& port, ErrorReporter& reporter, AppLocalizations localizations);
    ~SendPicker();

    SendPicker(const SendPicker&) = delete;
    SendPicker& operator=(const SendPicker&) = delete;

    // Several files from the file dialog, appended in the dialog's order (files already
    // queued are added again).
    QCoro::Task<void> pickFiles();
    // Every file below a chosen folder, except files whose names begin with "."; they
    // replace the whole list, each with the folder's name and its path below it.
    QCoro::Task<void> pickFolder();
    // Dropped files and folders, appended: folders as in pickFolder.
    QCoro::Task<void> queuePaths(QStringList paths);

    // The files below `folder` as queue entries, in the order the file system lists
    // them, links not followed. Runs on any thread; throws FileSystemError.
    static QList<PickedFile> walkFolder(const QString& folder);

private:
    SendQueue& m_queue;
    UserPort& m_port;
    ErrorReporter& m_reporter;
    AppLocalizations m_localizations;
    // Cleared when the picker goes, so a walk that finishes later changes nothing.
    std::shared_ptr<bool> m_alive;
};

} // namespace trovane
