#pragma once

#include <QtGlobal>

#include <chrono>

namespace trovane {

// Every bound the receiver keeps, in one place. The receiver answers anyone who
// can reach its port, paired or not, so each shared resource has a bound that
// one misbehaving address cannot exhaust, while paired senders stay served.
// Tests shorten the times; the defaults are what a running receiver uses.
struct ReceiverLimits
{
    // --- Connections --------------------------------------------------------
    // Every connection holds a descriptor and a coroutine; the whole process
    // holds at most this many at once.
    int maxConnections = 512;
    // One device needs a handful at once (an upload batch, a Sync run, a status
    // query, a pairing post, a scan probe): 16 leaves room for all of them, and
    // filling the global cap then takes 32 addresses.
    int maxConnectionsPerAddress = 16;
    // Connections still in the TLS handshake (each costs a private-key operation
    // when it completes): at most this many in all, and per address.
    int maxPendingHandshakes = 64;
    int maxPendingHandshakesPerAddress = 4;
    std::chrono::milliseconds handshakeTimeout{10'000};
    // A client that showed no paired certificate may ask "/api/info" and
    // "/api/pair" only, one request per connection: it gets a short time to send
    // it, and the whole request must arrive within the request deadline.
    std::chrono::milliseconds unpairedIdleTimeout{10'000};
    std::chrono::milliseconds unpairedRequestDeadline{30'000};
    // Paired senders may idle between requests longer than the sender's own
    // 60-second inactivity watchdog, so the sender gives up first.
    std::chrono::milliseconds idleTimeout{120'000};
    std::chrono::milliseconds ioTimeout{120'000};

    // --- Requests -----------------------------------------------------------
    qsizetype maxHeadBytes = 16 * 1024;
    // A session announcing tens of thousands of files fits; nothing larger is read whole.
    qsizetype maxJsonBodyBytes = 16 * 1024 * 1024;
    // A peer record is a few hundred bytes; a generous bound for a pairing post.
    qsizetype maxPairBodyBytes = 64 * 1024;
    // Real bodies nest three deep; the tree is never built past these.
    int maxJsonDepth = 32;
    qint64 maxJsonValues = 2'000'000;
    // A chunk-size line (with its extension) or a trailer line that does not end
    // within this many bytes is refused: 400 and the connection closed.
    qsizetype maxChunkLineBytes = 4 * 1024;
    // What is read and thrown away of a body the handler answered without
    // reading, so the client still gets the answer on a connection it can keep.
    qsizetype maxDrainBytes = 64 * 1024 * 1024;
    // The same for a client without a paired certificate, whose connection closes anyway.
    qsizetype maxUnpairedDrainBytes = 1024 * 1024;

    // --- Pairing ------------------------------------------------------------
    // Pairing posts put a question in front of the user: a person pairs a few
    // devices a minute at most.
    int maxPairPostsPerAddressPerMinute = 10;
    int maxPairPostsPerMinute = 60;
    // Addresses a peer record may list (a device has a few interfaces, each
    // address plus its host name). Fixed rather than per receiver: records are
    // read from QR codes, scans and storage as well as from pairing posts, and
    // a record valid in one place must be valid in all.
    static constexpr int maxPeerHosts = 32;
    // Devices waiting for the person's answer to their connection request. A
    // person pairs one or two devices at a time; the receiver lets up to a
    // minute's worth of posts through (see above), and each distinct device
    // beyond this many is dropped rather than queued behind a dialog nobody
    // asked for. A real device that was dropped is asked again when it
    // announces itself again.
    int maxPendingConnectionRequests = 8;
    // A pairing post or a connection test waits this long for the answer once
    // connected: a receiver answers "/api/pair" before its person decides and
    // "/api/info" at once, so 10 s only runs out on a device that accepted the
    // connection and went silent, which then counts as a failed address.
    std::chrono::milliseconds pairingAnswerTimeout{10'000};
    // A device name becomes a folder name on every receiver (255 bytes on the
    // common file systems; a code point takes at most 4 bytes in UTF-8, so 63
    // code points always fit), and is carried in the QR code and the Bluetooth
    // advertisement. Longer names are cut at a code-point boundary.
    static constexpr int maxDeviceNameCharacters = 63;

    // --- Sessions -----------------------------------------------------------
    // A Sync batch or a large folder stays well below this many files.
    int maxFilesPerSession = 100'000;
    // Sessions one paired device keeps in the table; announcing another forgets
    // that device's least recently used one (resume relies on the partial files
    // on disk and the sender announcing again, not on the table).
    int maxSessionsPerDevice = 16;
    // Of those, finished ones kept, and only among the device's most recently
    // used: a sender that announces a new session is done with its older
    // finished ones, and a batch of a hundred thousand files comes as several
    // sessions whose file tables would otherwise all stay in memory. One stays,
    // for a sender that asks about the last one again.
    int maxFinishedSessionsPerDevice = 1;
    // A session nobody asked about for this long is forgotten (a running upload
    // keeps its session in use). A sender comes back within its retries, seconds
    // apart; one that comes back later announces again and resumes from disk.
    std::chrono::milliseconds sessionIdleTimeout{30 * 60'000};
    // Folder descriptors one session keeps open, so its files are written
    // without walking and checking their path each time. A folder tree of a
    // few hundred folders fits; past it they are opened again as needed, and
    // 16 sessions per device still hold only a few thousand descriptors.
    int maxOpenFoldersPerSession = 256;

    // --- Events -------------------------------------------------------------
    // Progress events are handed to their readers in batches this often, the
    // latest progress of each file in place of every piece's; a stored file's
    // event is always delivered. Thousands of small files a second would
    // otherwise cost a queued call and a printed line for each piece.
    static constexpr std::chrono::milliseconds eventBatchInterval{100};

    // --- Cancelled here ------------------------------------------------------
    // A session the person here cancelled is refused, as cancelled, when its
    // sender announces it again within this time: the sender's own retries
    // (20 s of waits in all) then stop instead of taking it up again. A resume
    // the sender's person asks for later is taken, from what arrived.
    std::chrono::milliseconds cancelledSessionHold{60'000};

    // --- Progress rows -----------------------------------------------------
    // A received file whose sender stopped sends nothing more; its row is marked
    // failed after this long without progress. Longer than the sender's own
    // 60-second inactivity watchdog plus its longest wait between attempts
    // (6 s) and a reconnect, so a sender that is still trying is never written off.
    std::chrono::milliseconds quietReceptionTimeout{120'000};

    // --- Sync's questions to a destination --------------------------------
    // The capability and verification answers of a receiver that accepted the
    // request. A batch of 100 files is checked in milliseconds; a receiver
    // silent this long is stuck, and the attempt fails like any other, as the
    // upload watchdog of the same length decides for uploads.
    std::chrono::milliseconds syncAnswerTimeout{60'000};

    // --- Logging ------------------------------------------------------------
    // Each kind of refusal is logged at most once per address in this interval.
    std::chrono::milliseconds refusalLogInterval{60'000};
};

} // namespace trovane
