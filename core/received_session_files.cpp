/*
 * Folds each event into one entry per file, found by id, and returns whether the event completed
 * it.
 */
#include "core/received_session_files.h"

namespace trovane {

bool ReceivedSessionFiles::apply(const ReceivedTransfer& event)
{
    const QString& id = event.fileId.isEmpty() ? event.id : event.fileId;
    auto it = m_indexById.constFind(id);
    if (it == m_indexById.cend()) {
        // The size before the append is the new entry's index; entries are never removed, so it
        // stays valid.
        it = m_indexById.insert(id, m_files.size());
        m_files.append(ReceivedSessionFile{id, event.fileName, 0, 0, false});
    }
    ReceivedSessionFile& file = m_files[*it];
    const bool newlyDone = event.done && !file.done;
    m_bytesReceived += event.bytesReceived - file.bytesReceived;
    m_totalBytes += event.totalBytes - file.totalBytes;
    m_filesDone += int(event.done) - int(file.done);
    file.bytesReceived = event.bytesReceived;
    file.totalBytes = event.totalBytes;
    file.done = event.done;
    return newlyDone;
}

} // namespace trovane
