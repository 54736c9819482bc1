#pragma once

#include "engine/receiver/receipt_folders.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <condition_variable>
#include <coroutine>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace trovane {

// A small file received whole, to be verified and put in place within its folder.
struct WholeFile
{
    // The folder, held open until the file is stored; or null, and the folder
    // is opened from `folders` (and created when missing) where the file is
    // stored: a new tree's folders are the costliest part of receiving it, and
    // they are made beside the event loop, not on it.
    ReceiptFolders::FolderPtr folder;
    QByteArray targetName; // within the folder
    QByteArray partialName;
    QString targetPath; // names the file in errors
    QByteArray content;
    // Whether the content is the announced one (checked where it arrived, so
    // the store's thread allocates nothing per file and keeps no heap of its own).
    bool verified = false;
    std::optional<qint64> modifiedMilliseconds;
    std::shared_ptr<ReceiptFolders> folders; // the session's, when `folder` is null
    QString folderBelowRoot;                 // "" for the root
};

struct WholeFileResult
{
    enum class Outcome
    {
        Stored,
        // The content is not the announced one: nothing is kept.
        HashMismatch,
        // The partial file could not be created (one is there already, or the
        // folder was deleted meanwhile): nothing was written; the ordinary
        // reception judges.
        NotStored,
        // The file system refused (the folder, too, cannot be a link or a
        // file); `error` tells why.
        Failed,
    };
    Outcome outcome = Outcome::NotStored;
    QString error;
};

// Creates the partial file of `file`, writes and verifies it, dates it and moves
// it over its target, as the ordinary reception does with a body it reads piece
// by piece. Blocking; any thread.
WholeFileResult storeWholeFile(const WholeFile& file);

// Stores small files received whole on threads of its own, so that the
// receiver's event loop goes on with the next requests while the file system
// creates, writes, dates and names the files. The files of one folder are
// stored in the order they come, by one thread; two folders' files may be
// stored at once. Results come back on the event loop's thread, many at once.
class SmallFileStore final
{
public:
    // Storing a file is five system calls (create, write, date, close, rename),
    // about 40 us on the virtual machines we measure on: one thread held a
    // burst of 4 KiB files to some 24,000 a second while the event loop had
    // time to spare. With two, one file's calls overlap another's: about
    // 35,000 a second, the event loop then the limit. A third added nothing
    // measurable; on two cores the second still gained a little.
    static constexpr int storeThreads = 2;
    // Bodies up to this size may be stored here...
    static constexpr qint64 maxFileBytes = 64 * 1024;
    // ...while no more than these wait in all (else they are stored in place,
    // on the event loop, which also keeps the memory of a burst flat).
    // A sender keeps a few hundred small files on the way (a few lanes, two
    // groups of 64 each): they all fit, so none is stored the costlier way in
    // place only because the store thread was not given a core at that moment.
    static constexpr qint64 maxWaitingBytes = 8 * 1024 * 1024;
    static constexpr qint64 maxWaitingFiles = 1024;
    // Results handed back at once while more files wait to be stored.
    static constexpr size_t deliveryBatch = 32;

    static SmallFileStore& instance();

    struct Job;
    // Await on an lvalue, on the event loop's thread:
    //     auto storing = SmallFileStore::instance().store(std::move(file));
    //     co_await storing;
    //     const WholeFileResult& result = storing.result();
    class Storing
    {
    public:
        explicit Storing(std::shared_ptr<Job> job) : m_job(std::move(job)) {}
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> waiter);
        void await_resume() const noexcept {}
        const WholeFileResult& result() const;
        // What was handed to store(), content included.
        const WholeFile& file() const;

    private:
        std::shared_ptr<Job> m_job;
    };

    Storing store(WholeFile file);
    // Whether a file of `bytes` may be queued now.
    bool hasRoomFor(qint64 bytes) const
    {
        return m_waitingFiles < maxWaitingFiles && m_waitingBytes + bytes <= maxWaitingBytes;
    }

private:
    // A store thread and the files it is to store. Each folder's files go to
    // one of them, in the order they come: two threads in one folder would
    // only wait for each other on the folder's lock, which the kernel spins
    // for (a tenth of the receiver's time with a folder shared).
    struct Worker
    {
        std::deque<std::shared_ptr<Job>> queue;
        std::condition_variable wake;
        bool idle = false;
    };

    SmallFileStore();
    Worker& workerFor(const WholeFile& file);
    void work(Worker& worker);
    // On the event loop: hands the finished jobs their results.
    void deliver();

    // Event loop only.
    qint64 m_waitingBytes = 0;
    qint64 m_waitingFiles = 0;

    std::mutex m_mutex; // guards the workers' queues and idleness, and what follows
    std::array<Worker, storeThreads> m_workers;
    std::vector<std::shared_ptr<Job>> m_done;
    bool m_deliveryPosted = false;
};

} // namespace trovane
