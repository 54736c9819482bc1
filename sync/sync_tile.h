#pragma once

namespace trovane {

// What a profile's one-click button reads.
enum class SyncButtonText
{
    sync,    // not running
    syncing, // running; a pause asked for during an upload still reads "Syncing…"
    resume,  // parked in its pause
};

// How a profile's tile behaves: which buttons answer, what the one-click button
// says, and whether it shows a spinner instead of the sync symbol (while running,
// not while parked in a pause).
struct SyncTileState
{
    bool canDelete = false;
    bool canToggle = false;
    SyncButtonText text = SyncButtonText::sync;
    bool spinner = false;

    bool operator==(const SyncTileState&) const = default;
};

// `paused` is the run being parked: a pause is in effect and no file is in flight.
// A running profile can only be deleted while parked, so the run never sees a
// half-removed profile; without its device nothing can start.
SyncTileState syncTileState(bool devicePaired, bool running, bool paused);

} // namespace trovane
