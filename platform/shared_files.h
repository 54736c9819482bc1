#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

namespace trovane {

// A file another application shared into this one: the path of a readable copy.
struct IncomingSharedFile
{
    QString path;

    bool operator==(const IncomingSharedFile&) const = default;
};

// Where other applications hand files to this one (a phone's share sheet). Each
// shared file is yielded once: by takeInitialSharedFiles() or through shared().
class SharedFilesEntry : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The files shared since the last call (at launch, and on return to the foreground).
    virtual QCoro::Task<QList<IncomingSharedFile>> takeInitialSharedFiles() = 0;

Q_SIGNALS:
    // Further files shared while the application runs.
    void shared(const QList<IncomingSharedFile>& files);
};

// The desktop form: nothing is ever shared into a desktop window.
class NoSharedFiles final : public SharedFilesEntry
{
    Q_OBJECT

public:
    using SharedFilesEntry::SharedFilesEntry;

    QCoro::Task<QList<IncomingSharedFile>> takeInitialSharedFiles() override { co_return {}; }
};

} // namespace trovane
