#pragma once

#include "engine/net/http_message.h"
#include "engine/receiver/receipt_folders.h"
#include "engine/receiver/received_file.h"
#include "engine/receiver/session_table.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <memory>

namespace trovane {

class AppendFile;
class ReceiverEvents;
class HttpServerRequest;

// One upload request for one announced file: checks the offset against the
// partial file, appends the body as it arrives (hashing it on the way, so the
// answer follows the last byte at once), then verifies the file and moves it
// into place. The partial file never grows past the announced size. The caller
// holds the file's claim for the whole request.
class UploadReception final
{
public:
    // The file goes into the session's root, relative to the descriptor of its
    // folder among the session's folders, never by a path walked again.
    // Progress goes to `events`, which outlives the receiver.
    UploadReception(std::shared_ptr<Session> session, QString sessionId, std::shared_ptr<ReceivedFile> file,
                    QPointer<QObject> receiver, ReceiverEvents& events);
    ~UploadReception();

    QCoro::Task<HttpResponse> run(HttpServerRequest& request);

    // Whether the request brings a small file whole, from its start: its body
    // may then be read at once and the file stored with storeWhole().
    bool bringsWholeSmallFile(const HttpServerRequest& request) const;
    // Stores a small file whose body was read whole, on the store's thread
    // (SmallFileStore); what that cannot store goes through run() instead.
    QCoro::Task<HttpResponse> storeWhole(QByteArray content);

    // Whether the body would have taken the file past its announced size (refused).
    bool wentPastSize() const { return m_pastSize; }
    // The partial file this upload writes, which its caller claims first.
    const QString& partialPath() const { return m_partial; }

private:
    // Opens the file's folder (creating what is missing) beside the event loop,
    // unless the session holds it open already.
    QCoro::Task<void> openFolder();
    QCoro::Task<std::shared_ptr<Sha256Stream>> hashOfHeldBytes(qint64 held);
    QCoro::Task<void> appendBody(HttpServerRequest& request, qint64 held,
                                 const std::shared_ptr<Sha256Stream>& hash);
    QCoro::Task<void> appendInline(HttpServerRequest& request, AppendFile& out,
                                   const std::shared_ptr<Sha256Stream>& hash);
    QCoro::Task<void> appendInBackground(HttpServerRequest& request, int fd,
                                         const std::shared_ptr<Sha256Stream>& hash);
    QCoro::Task<qsizetype> readWithinSize(HttpServerRequest& request, char* out, qsizetype capacity);
    void keepHash(const std::shared_ptr<Sha256Stream>& hash, int fd);
    qint64 heldLength() const;
    // What the open partial file holds now.
    qint64 lengthOfPartial() const;
    QCoro::Task<HttpResponse> finish(std::shared_ptr<Sha256Stream> hash);
    HttpResponse result(int status, const char* code, const QString& errorMessage) const;
    // The file is verified and in place.
    HttpResponse stored();
    // What arrived is not the announced file and was dropped.
    HttpResponse verificationFailed();
    void progress(bool done) const;
    void throwIfStopped() const;

    std::shared_ptr<Session> m_session;
    QString m_root;
    QString m_sessionId;
    std::shared_ptr<ReceivedFile> m_file;
    std::shared_ptr<ReceiptFolders> m_folders;
    QPointer<QObject> m_receiver;
    ReceiverEvents& m_events;
    QString m_target;
    QString m_partial;
    QString m_folder;                       // below the root, "" for the root
    ReceiptFolders::FolderPtr m_folderHeld; // the session's, kept open while this request runs
    int m_folderFd = -1;                    // its descriptor
    QByteArray m_targetName;                // within the folder
    QByteArray m_partialName;
    // The partial file, open from the first byte until it is moved into place.
    std::unique_ptr<AppendFile> m_out;
    bool m_pastSize = false;
    bool m_writeFailed = false;
};

} // namespace trovane
