#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <deque>
#include <memory>

namespace trovane {

class HttpServerRequest;

// Makes sure one writer at a time appends to a partial file. A newer request for
// the same file takes over: the older one is usually a connection the sender
// already gave up on (a cut cable leaves it hanging), so its connection is
// dropped and the newer one waits until it has let go of the file.
//
// Writers that wait for one file line up behind it, and each is handed the
// file exactly once, in the order they came, when the one before lets go. The
// hand-over resumes the waiter from the event loop, never from inside the
// releasing code, and a waiter whose claims are gone (the receiver stopped) is
// resumed to find them gone.
class PartialFileClaims final : public QObject
{
    Q_OBJECT

public:
    class Claim
    {
    public:
        Claim(PartialFileClaims* owner, QString path) : m_owner(owner), m_path(std::move(path)) {}
        ~Claim();
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;

        // The request's body has been read whole: a newer request for the file
        // waits for this claim to end rather than dropping that connection,
        // which has gone on to other requests meanwhile.
        void keepConnection();

    private:
        QPointer<PartialFileClaims> m_owner;
        QString m_path;
    };

    ~PartialFileClaims() override;

    // `request` may be null (a session announcement checking the file).
    QCoro::Task<std::unique_ptr<Claim>> claim(QString path, HttpServerRequest* request);

private:
    struct Turn;
    class WaitingTurn;
    // A claimed file: who writes it, and who waits for it in turn.
    struct Held
    {
        HttpServerRequest* writer = nullptr;
        std::deque<std::shared_ptr<Turn>> waiting;
    };

    void release(const QString& path);
    static void resumeInTurn(const std::shared_ptr<Turn>& turn);

    QHash<QString, Held> m_files;
};

} // namespace trovane
