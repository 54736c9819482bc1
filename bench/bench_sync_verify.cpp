// What "/api/sync/verify" costs the receiver for one request: the body read and
// every asked file looked up, on a receipts root that holds them all (a source
// already in sync, the case every re-run meets). Prints figures; asserts nothing.
//
// usage: bench_sync_verify [FILES] (default 100,000, the most one request may ask)

#include "engine/receiver/receiver_requests.h"
#include "engine/receiver/reception.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <cstdio>

using namespace trovane;

namespace {

constexpr qint64 fileTime = 1'700'000'000'123;
constexpr int filesPerFolder = 1'000;

QString relativePathOf(int i)
{
    return QStringLiteral("d%1/f%2.txt").arg(i / filesPerFolder).arg(i);
}

void makeReceipts(const QString& root, int count)
{
    for (int i = 0; i < count; ++i) {
        const QString path = root + QStringLiteral("/Laptop/") + relativePathOf(i);
        if (i % filesPerFolder == 0)
            QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("could not write %s", qPrintable(path));
        file.close();
        setModificationTime(path, fileTime);
    }
}

QByteArray requestBody(int count)
{
    nlohmann::json files = nlohmann::json::array();
    for (int i = 0; i < count; ++i)
        files.push_back({{"fileId", std::to_string(i)},
                         {"fileName", "f.txt"},
                         {"relativePath", relativePathOf(i).toStdString()},
                         {"sizeBytes", 0},
                         {"modifiedMilliseconds", fileTime}});
    return QByteArray::fromStdString(nlohmann::json{{"folderName", "Laptop"}, {"files", files}}.dump());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100'000;
    QTemporaryDir root;
    makeReceipts(root.path(), count);
    const QByteArray body = requestBody(count);

    QElapsedTimer timer;
    timer.start();
    SyncVerifyRequest query = parseSyncVerifyRequest(body);
    const qint64 parsed = timer.elapsed();
    QStringList current;
    QEventLoop loop;
    const auto ask = [&]() -> QCoro::Task<void> {
        current = co_await verifySyncFilesInDirectory(std::move(query.files), query.folderName, root.path());
        loop.quit();
    };
    QCoro::Task<void> asking = ask();
    if (current.isEmpty())
        loop.exec();
    const qint64 answered = timer.elapsed();
    std::printf("%d files asked, %lld current: body read in %lld ms, answered in %lld ms\n", count,
                qlonglong(current.size()), qlonglong(parsed), qlonglong(answered));
    return current.size() == count ? 0 : 1;
}
