#include "engine/receiver/small_file_store.h"

#include "engine/receiver/reception.h"
#include "platform/errors.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cstdint>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace trovane {
namespace {

class Descriptor final
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() { ::close(m_fd); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

private:
    int m_fd;
};

} // namespace

WholeFileResult storeWholeFile(const WholeFile& file)
{
    using Outcome = WholeFileResult::Outcome;
    ReceiptFolders::FolderPtr held = file.folder;
    try {
        if (!held)
            held = file.folders->open(file.folderBelowRoot);
    } catch (const std::exception& error) {
        return {Outcome::Failed, errorText(error)};
    }
    const int folder = held->fd();
    // Created fresh, as the ordinary reception creates a file sent from its
    // start: anything in the way (a partial file, a link, a folder deleted
    // meanwhile) is left to it, which measures and answers as it always does.
    const int fd = ::openat(folder, file.partialName.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return {Outcome::NotStored, {}};
    const Descriptor closing(fd);
    try {
        if (!file.verified) {
            removeFileAt(folder, file.partialName, file.targetPath);
            return {Outcome::HashMismatch, {}};
        }
        writeAllTo(fd, file.content.constData(), file.content.size(), file.targetPath);
        if (file.modifiedMilliseconds)
            setModificationTimeOf(fd, *file.modifiedMilliseconds, file.targetPath);
        moveReplacingAt(folder, file.partialName, file.targetName, file.targetPath);
    } catch (const std::exception& error) {
        return {Outcome::Failed, errorText(error)};
    }
    return {Outcome::Stored, {}};
}

struct SmallFileStore::Job
{
    WholeFile file;
    WholeFileResult result; // the store thread's, until the job is done
    // The event loop's:
    bool finished = false;
    std::coroutine_handle<> waiter;
};

bool SmallFileStore::Storing::await_ready() const noexcept
{
    return m_job->finished;
}

void SmallFileStore::Storing::await_suspend(std::coroutine_handle<> waiter)
{
    m_job->waiter = waiter;
}

const WholeFileResult& SmallFileStore::Storing::result() const
{
    return m_job->result;
}

const WholeFile& SmallFileStore::Storing::file() const
{
    return m_job->file;
}

SmallFileStore& SmallFileStore::instance()
{
    // Never destroyed: its thread waits for work until the process ends.
    static SmallFileStore* store = new SmallFileStore;
    return *store;
}

SmallFileStore::SmallFileStore()
{
    for (Worker& worker : m_workers) {
        std::thread thread([this, &worker] { work(worker); });
        pthread_setname_np(thread.native_handle(), "receipt-store");
        thread.detach();
    }
}

SmallFileStore::Worker& SmallFileStore::workerFor(const WholeFile& file)
{
    // A folder is the open one, or the session's folders and the path below them.
    std::uint64_t key = std::uint64_t(reinterpret_cast<std::uintptr_t>(file.folder.get()));
    if (!file.folder)
        key =
            std::uint64_t(reinterpret_cast<std::uintptr_t>(file.folders.get())) ^ qHash(file.folderBelowRoot);
    // Fibonacci hashing: the high bits of the product mix all of the key's.
    const std::uint64_t mixed = key * 0x9E3779B97F4A7C15ull;
    return m_workers[size_t((mixed >> 32) % m_workers.size())];
}

SmallFileStore::Storing SmallFileStore::store(WholeFile file)
{
    auto job = std::make_shared<Job>();
    job->file = std::move(file);
    m_waitingBytes += job->file.content.size();
    ++m_waitingFiles;
    Worker& worker = workerFor(job->file);
    bool wake = false;
    {
        const std::lock_guard lock(m_mutex);
        worker.queue.push_back(job);
        wake = std::exchange(worker.idle, false);
    }
    if (wake)
        worker.wake.notify_one();
    return Storing(std::move(job));
}

void SmallFileStore::work(Worker& worker)
{
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(m_mutex);
            while (worker.queue.empty()) {
                worker.idle = true;
                worker.wake.wait(lock);
            }
            job = std::move(worker.queue.front());
            worker.queue.pop_front();
        }
        try {
            job->result = storeWholeFile(job->file);
        } catch (const std::exception& error) {
            job->result = {WholeFileResult::Outcome::Failed, errorText(error)};
        }
        bool post = false;
        {
            const std::lock_guard lock(m_mutex);
            m_done.push_back(std::move(job));
            // While more files wait, their results are handed over a few at a
            // time: waking the event loop per file cost more than its answer.
            if (!m_deliveryPosted && (worker.queue.empty() || m_done.size() >= deliveryBatch))
                post = m_deliveryPosted = true;
        }
        // One event hands over every job done by the time it is delivered.
        if (post)
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [this] { deliver(); }, Qt::QueuedConnection);
    }
}

void SmallFileStore::deliver()
{
    std::vector<std::shared_ptr<Job>> done;
    {
        const std::lock_guard lock(m_mutex);
        done.swap(m_done);
        m_deliveryPosted = false;
    }
    for (const std::shared_ptr<Job>& job : done) {
        m_waitingBytes -= job->file.content.size();
        --m_waitingFiles;
        job->finished = true;
        if (std::coroutine_handle<> waiter = std::exchange(job->waiter, {}))
            waiter.resume();
    }
}

} // namespace trovane
