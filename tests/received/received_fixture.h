#pragma once

#include "await_task.h"
#include "core/error_reporter.h"
#include "core/testing/scripted_user_port.h"
#include "engine/receiver/receipts_location.h"
#include "file_tree.h"
#include "l10n/localization_lookup.h"
#include "platform/testing/fake_media_library.h"
#include "platform/testing/fake_url_launcher.h"
#include "received/received_library.h"
#include "received/received_selection.h"
#include "test_support.h"

#include <QTemporaryDir>

#include <memory>

namespace trovane::test {

// A received-files component over a temporary documents folder, with every
// dependency a fake the test can look at.
struct ReceivedFixture
{
    QTemporaryDir temp;
    MemorySettingsStore store;
    ReceiptsLocation location{store, temp.filePath(QStringLiteral("Documents"))};
    ScriptedUserPort port;
    AppLocalizations english = lookupAppLocalizations(QStringLiteral("en"));
    ErrorReporter reporter{port, english};
    FakeUrlLauncher launcher;
    ReceivedSelectionSet selection;
    FakeMediaLibrary photos;
    int stops = 0;
    int starts = 0;
    bool receivingEnabled = true;
    bool inFlight = false;
    // How the change of folder moves each entry; a test may fail some, as a full disk would.
    EntryMove moveEntry = moveEntrySafely;
    std::unique_ptr<ReceivedLibrary> library;

    ReceivedFixture() { open(); }

    // A new component over the same folder and store, as at the next start.
    void open()
    {
        library.reset();
        ReceivingControl receiving{
            [this] { ++stops; },
            [this]() -> QCoro::Task<void> {
                ++starts;
                co_return;
            },
            [this] { return receivingEnabled; },
            [this] { return inFlight; },
        };
        library = std::make_unique<ReceivedLibrary>(
            ReceivedLibraryServices{location, store, port, reporter, english, launcher, selection,
                                    std::move(receiving), [this]() -> MediaLibrary& { return photos; },
                                    [this](const QString& source, const QString& target,
                                           const QString& taken) { moveEntry(source, target, taken); }});
    }

    QString root() const { return location.receiptsRoot(); }
    // A larger ageSeconds makes an older file.
    QString file(const QString& relative, const QByteArray& bytes = "x", qint64 ageSeconds = 0)
    {
        return writeFile(root(), relative, bytes, QDateTime::currentDateTime().addSecs(-ageSeconds));
    }
    void refresh() { awaitTask(library->refreshLibrary()); }
    // Selects the listed files with these relative paths.
    void select(const QStringList& relativePaths)
    {
        // Paths the library does not list are skipped silently, so refresh() has to come first.
        QList<LocalFile> files;
        for (const LocalFile& file : library->receivedFiles()) {
            if (relativePaths.contains(file.relativePath))
                files.append(file);
        }
        selection.pickReceived(files);
    }
    QStringList listed() const
    {
        QStringList paths;
        for (const LocalFile& file : library->receivedFiles())
            paths.append(file.relativePath);
        // Sorting frees the expected lists from the library's own order.
        paths.sort();
        return paths;
    }
};

} // namespace trovane::test
