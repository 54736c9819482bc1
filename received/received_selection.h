#pragma once

#include "received/local_file.h"

#include <QObject>
#include <QSet>

namespace trovane {

// The received files the person selected. They live in the one list of picked files
// that also holds the send queue; this is the part of it the received views need.
// A file is selected when any entry, queued for sending or not, has its path.
class ReceivedSelection : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool isPicked(const QString& path) const = 0;
    // Appends an entry not marked for sending for each file no entry has yet, in order.
    virtual void pickReceived(const QList<LocalFile>& files) = 0;
    // Removes every entry with one of these paths, whatever its mark.
    virtual void unpick(const QSet<QString>& paths) = 0;
    // Removes every entry not marked for sending.
    virtual void unpickReceived() = 0;

Q_SIGNALS:
    void changed();
};

// A selection on its own, for the command line and tests, where no send queue exists.
class ReceivedSelectionSet final : public ReceivedSelection
{
    Q_OBJECT

public:
    using ReceivedSelection::ReceivedSelection;

    bool isPicked(const QString& path) const override { return m_paths.contains(path); }
    void pickReceived(const QList<LocalFile>& files) override
    {
        for (const LocalFile& file : files)
            m_paths.insert(file.path);
        Q_EMIT changed();
    }
    void unpick(const QSet<QString>& paths) override
    {
        m_paths.subtract(paths);
        Q_EMIT changed();
    }
    void unpickReceived() override
    {
        m_paths.clear();
        Q_EMIT changed();
    }

private:
    QSet<QString> m_paths;
};

} // namespace trovane
