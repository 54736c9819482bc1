#pragma once

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

namespace trovane {

// Hands a URL or a folder to the desktop: opening the receiving folder, the
// product's website. Tests use a fake that records what was asked.
class UrlLauncher
{
public:
    virtual ~UrlLauncher() = default;

    // Asks the desktop to open the URL; true when it reports that it did.
    virtual QCoro::Task<bool> openUrl(QUrl url) = 0;

    // Runs the platform's file manager with the folder as its only argument, without
    // a terminal and without input; true when it exits with code 0.
    virtual QCoro::Task<bool> runFileManager(QString folder) = 0;
};

} // namespace trovane
