#pragma once

#include "core/picked_file.h"

#include <exception>

namespace trovane {

// Why one file of a Sync run was not sent, when the reason lies with that file
// rather than with the way to the destination. Such a file is passed over with
// a notice and the run goes on; only `none` after a failed upload means the
// destination could not be reached.
enum class SyncFileTrouble
{
    none,
    unreadable, // this device cannot read it as listed: gone, shrunk, a name it cannot open
    refused,    // the destination answered, and would not take it
};

// Whether the file can still be read here as the listing found it: it opens
// (not through a link) as a regular file of the listed size. Blocks briefly.
bool readableAsListed(const PickedFile& file);

// What a failed upload of `file` says about it: a file error here, or the file no
// longer readable as listed, is `unreadable`; a 4xx or 500 answer from the
// receiver (`ReceiverRefusalError`, a gateway's 502 to 504 aside) is `refused`:
// the destination was reached; anything else is `none`.
SyncFileTrouble troubleOfFailedUpload(const std::exception_ptr& failure, const PickedFile& file);

} // namespace trovane
