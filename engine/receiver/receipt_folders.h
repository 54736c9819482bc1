#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace trovane {

// The folders below the receipts root that one session writes into, each opened
// once as a descriptor, piece by piece from the root and never through a link.
// Every file of the session is then created, renamed and dated relative to its
// folder's descriptor, so no path is walked again per file, and a folder that is
// replaced by a link while the session runs is never written through: the
// descriptor still names the folder that was checked, and one that was deleted
// refuses new files, which makes the next lookup meet the link and refuse it.
// Used from any thread: the folders of a batch are created on the threads that
// store its files, beside the event loop, while the event loop may look up
// those already open. The system calls run outside its lock.
class ReceiptFolders final
{
public:
    static constexpr qint64 recheckIntervalNs = 1'000'000;

    // An open folder; closed when the last holder lets go, so a file being
    // received keeps its folder even when the table makes room meanwhile.
    class Folder final
    {
    public:
        explicit Folder(int fd) : m_fd(fd) {}
        ~Folder();
        Folder(const Folder&) = delete;
        Folder& operator=(const Folder&) = delete;
        int fd() const { return m_fd; }

    private:
        int m_fd;
    };
    using FolderPtr = std::shared_ptr<const Folder>;

    // Keeps at most `maxOpen` descriptors; past that all are let go and opened
    // again as needed (a batch mostly goes folder by folder).
    ReceiptFolders(QString root, int maxOpen);
    ReceiptFolders(const ReceiptFolders&) = delete;
    ReceiptFolders& operator=(const ReceiptFolders&) = delete;

    // The descriptor of `folder` ("" for the root itself; pieces joined by "/",
    // none of them "." or ".."), with missing folders created. Throws
    // FileSystemError when a piece is a link or not a folder.
    FolderPtr open(const QString& folder);
    // The held descriptor of `folder`, unless that folder has since been moved out
    // of the receipts root (then every descriptor is dropped and paths are checked
    // again); null when none is held. Creates nothing: where a folder is now is
    // asked at most once per recheckIntervalNs, so a burst of small files into one
    // folder asks once, not once per file.
    FolderPtr held(const QString& folder);
    // The descriptor of `folder` when it exists, without creating anything: a
    // null pointer when a piece of it is missing, nothing when that cannot be
    // told (a piece is a link, or not a folder, or cannot be read).
    std::optional<FolderPtr> existing(const QString& folder);
    // Drops every descriptor, so the next open() checks each path again (after
    // a folder turned out to be gone).
    void forgetAll();

private:
    int openBelow(int parent, const QString& parentPath, const QString& piece);
    // Holds `opened` as `folder`, unless every descriptor was let go since the
    // opening began (`generation`): a folder found gone meanwhile may be the one
    // just opened, which must not be taken up again.
    void hold(const QString& folder, FolderPtr opened, quint64 generation);
    quint64 generation() const;

    // A held folder and when it was last seen below the root.
    struct Held
    {
        FolderPtr folder;
        qint64 checkedNs = 0;
    };

    const QString m_root;
    const int m_maxOpen;
    QElapsedTimer m_clock;
    mutable std::mutex m_mutex; // guards what follows
    // Where the root really is, for telling whether a held folder still lies below it.
    QString m_canonicalRoot;
    QHash<QString, Held> m_open;
    quint64 m_generation = 0; // counts forgetAll()
};

// The folder part and the name of a receipt's relative path ("a/b/c.txt" gives
// "a/b" and "c.txt"; "c.txt" gives "" and "c.txt").
struct ReceiptPlace
{
    QString folder;
    QByteArray name; // in the file system's encoding
};
ReceiptPlace receiptPlace(const QString& relativePath);

} // namespace trovane
