/*
 * Turns the body of a session announcement into a filled Session, the files whose earlier progress
 * may be on the disk, and the JSON answer with an upload URL per entry. The body is parsed first,
 * and too many files end the work early. Otherwise files are counted per folder, looked up, and
 * listed in the answer. The session is not registered here: the caller receives it in the returned
 * struct.
 */
#include "engine/receiver/announced_session.h"

#include "engine/net/http_message.h"
#include "engine/receiver/announced_folders.h"
#include "engine/receiver/receipt_folders.h"
#include "engine/receiver/receiver_requests.h"
#include "engine/receiver/reception.h"
#include "engine/receiver/sender_folders.h"
#include "protocol/routes.h"

namespace trovane {
namespace {

// {"sessionId":…,"uploadUrls":[{"fileId":…,"url":"/api/upload/{session}/{file}"},…]}, written
// entry by entry: a tree of ten thousand small objects costs many times the text.
QByteArray sessionAnswer(const QString& sessionId, const std::vector<std::shared_ptr<ReceivedFile>>& files)
{
    std::string text = "{\"sessionId\":" + jsonQuoted(sessionId) + ",\"uploadUrls\":[";
    const QString urlPrefix = QLatin1String(protocol::uploadPrefix) + sessionId + QLatin1Char('/');
    for (size_t i = 0; i < files.size(); ++i) {
        if (i > 0)
            text += ',';
        text += "{\"fileId\":" + jsonQuoted(files[i]->fileId) +
                ",\"url\":" + jsonQuoted(urlPrefix + files[i]->fileId) + '}';
    }
    text += "]}";
    return QByteArray::fromStdString(text);
}

} // namespace

AnnouncedSession readAnnouncedSession(const QByteArray& body, const ReceiverLimits& limits,
                                      const QString& root, const QString& fallbackId, const QString& device,
                                      SenderFolders& senderFolders)
{
    const auto folderFor = [&](const QString& folder) {
        return senderFolders.folderFor(folder, device, true);
    };
    SessionRequest request = parseSessionRequest(body, limits, folderFor);
    AnnouncedSession announced;
    announced.sessionId = request.sessionId.isEmpty() ? fallbackId : request.sessionId;
    announced.announcedFiles = qsizetype(request.files.size());
    // Returns with `session` null and `answer` empty; the count is already set, so the caller can
    // tell how many files were announced.
    if (announced.announcedFiles > limits.maxFilesPerSession)
        return announced;
    auto session = std::make_shared<Session>();
    session->device = device;
    session->senderName = request.senderName;
    session->root = root;
    session->folders = std::make_shared<ReceiptFolders>(root, limits.maxOpenFoldersPerSession);
    session->files = std::move(request.files);
    session->byId.reserve(qsizetype(session->files.size()));
    AnnouncedFolders seen;
    // A separate pass, because AnnouncedFolders decides once per folder, on first use, whether a
    // listing pays. Counted inside the next loop, the first of a hundred files would allow 64 * 1
    // entries instead of 64 * 100.
    for (const auto& file : session->files)
        seen.expect(receiptFolderOf(*file));
    for (const auto& file : session->files) {
        // When a file id repeats, the first entry owns the lookup; later ones stay in `files` and
        // in the answer, with the same URL.
        if (!session->byId.contains(file->fileId))
            session->byId.insert(file->fileId, file);

        if (receiptMayExist(*session->folders, *file, seen))
            announced.mayExist.push_back(file);
    }
    announced.answer = sessionAnswer(announced.sessionId, session->files);
    announced.session = std::move(session);
    try {
        announced.freeBytes = freeSpace(root);
    } catch (...) {
        announced.freeSpaceUnknown = std::current_exception();
    }
    return announced;
}

} // namespace trovane
