/*
 * Stands in for the desktop: each call is recorded and answered at once with a preset result,
 * without opening anything.
 */
#pragma once

#include "platform/url_launcher.h"

#include <QList>
#include <QStringList>

namespace trovane {

// Records what was opened and answers as told.
class FakeUrlLauncher final : public UrlLauncher
{
public:
    QCoro::Task<bool> openUrl(QUrl url) override
    {
        // Recorded whatever the answer, so a refused URL also appears in urls().
        m_urls.append(url);
        co_return m_urlOpens;
    }
    QCoro::Task<bool> runFileManager(QString folder) override
    {
        m_fileManagerFolders.append(folder);
        co_return m_fileManagerExitsZero;
    }

    void setUrlOpens(bool opens) { m_urlOpens = opens; }
    void setFileManagerExitsZero(bool ok) { m_fileManagerExitsZero = ok; }
    const QList<QUrl>& urls() const { return m_urls; }
    const QStringList& fileManagerFolders() const { return m_fileManagerFolders; }

private:
    // Both calls report success until a test says otherwise.
    bool m_urlOpens = true;
    bool m_fileManagerExitsZero = true;
    QList<QUrl> m_urls;
    QStringList m_fileManagerFolders;
};

} // namespace trovane
