#pragma once

#include <QHash>
#include <QPointer>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace trovane {

class HttpServerRequest;

// Makes sure one writer at a time appends to a partial file. A newer request for
// the same file takes over: the older one is usually a connection the sender
// already gave up on (a cut cable leaves it hanging), so its connection is
// dropped and the newer one waits until it has let go of the file.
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

    // `request` may be null (a session announcement checking the file).
    QCoro::Task<std::unique_ptr<Claim>> claim(const QString& path, HttpServerRequest* request);

Q_SIGNALS:
    void released(const QString& path);

private:
    void release(const QString& path);

    QHash<QString, HttpServerRequest*> m_writers;
};

} // namespace trovane
