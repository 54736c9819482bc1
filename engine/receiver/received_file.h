#pragma once

#include "engine/hashing/sha256.h"
#include "engine/receiver/file_identity.h"

#include <QString>

#include <memory>
#include <optional>

namespace trovane {

// One announced file of an upload session, as the receiver tracks it.
struct ReceivedFile
{
    QString fileId;
    QString fileName;     // the announced name through safeFileName
    QString relativePath; // below the receipts root; never empty
    std::optional<QString> sha256;
    std::optional<qint64> modifiedMilliseconds;
    bool verifyByMetadata = false;
    qint64 sizeBytes = 0;
    qint64 bytesReceived = 0;
    bool completed = false;

    // The hash of the partial file's bytes so far, kept between requests so a
    // resumed upload need not read its prefix again. It holds only while the
    // partial file is still the one it covered: another session announcing the
    // same path may have rewritten it meanwhile, and then it is read again.
    struct KeptHash
    {
        std::shared_ptr<Sha256Stream> state;
        FileIdentity partialFile; // taken after the last write the state covers
    };
    std::optional<KeptHash> partialHash;
};

// One progress event of the receiver's `received` stream.
struct ReceivedTransfer
{
    QString id; // "{sessionId}:{fileId}"
    QString sessionId;
    QString fileId;
    QString fileName;
    // The name the sender announced ("" when none) and its certificate
    // fingerprint, by which the paired directory names it.
    QString senderName;
    QString senderFingerprint;
    qint64 bytesReceived = 0;
    qint64 totalBytes = 0;
    bool done = false;
    // What the session still had to take when announced: its files and their bytes.
    qsizetype sessionFiles = 0;
    qint64 sessionBytes = 0;
};

} // namespace trovane
