/*
 * Presents the send queue's entries as the selection of received files. The only state kept here
 * is a cached set of paths, which a queue change drops and the next lookup rebuilds. Picking and
 * unpicking edit the queue itself, and its changed() signal is passed on to the views.
 */
#include "app/queue_selection.h"

#include "app/send_queue.h"

#include <QUuid>

namespace trovane {

QueueSelection::QueueSelection(SendQueue& queue, QObject* parent) : ReceivedSelection(parent), m_queue(queue)
{
    connect(&m_queue, &SendQueue::changed, this, [this] {
        // Dropped before the signal goes out, so a view that calls isPicked() in response sees the
        // new list.
        m_paths.reset();
        Q_EMIT changed();
    });
}

const QSet<QString>& QueueSelection::pickedPaths() const
{
    if (!m_paths) {
        m_paths.emplace();
        for (const PickedFile& entry : m_queue.pickedFiles()) {
            if (entry.file.path)
                m_paths->insert(*entry.file.path);
        }
    }
    return *m_paths;
}

bool QueueSelection::isPicked(const QString& path) const
{
    return pickedPaths().contains(path);
}

void QueueSelection::pickReceived(const QList<LocalFile>& files)
{
    pick(files, false);
}

void QueueSelection::pick(const QList<LocalFile>& files, bool outgoing)
{
    // A copy that grows with each accepted file, so repeats within `files` are caught too: with a
    // queued, picking a, b, b adds one entry for b.
    QSet<QString> known = pickedPaths();
    QList<PickedFile> entries;
    for (const LocalFile& file : files) {
        if (known.contains(file.path))
            continue;
        known.insert(file.path);
        PickedFile entry;
        entry.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        entry.file = FileRecord{file.path, file.name, std::nullopt, file.size};
        entry.outgoing = outgoing;
        if (file.modified.isValid())
            entry.modified = file.modified;
        entries.append(std::move(entry));
    }
    m_queue.append(entries);
}

void QueueSelection::unpick(const QSet<QString>& paths)
{
    m_queue.removeWhere(
        [&paths](const PickedFile& entry) { return entry.file.path && paths.contains(*entry.file.path); });
}

void QueueSelection::unpickReceived()
{
    m_queue.removeWhere([](const PickedFile& entry) { return !entry.outgoing; });
}

} // namespace trovane
