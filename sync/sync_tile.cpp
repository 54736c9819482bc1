#include "sync/sync_tile.h"

namespace trovane {

SyncTileState syncTileState(bool devicePaired, bool running, bool paused)
{
    const bool parked = running && paused;
    SyncTileState state;
    state.canDelete = !running || parked;
    state.canToggle = devicePaired;
    state.text = parked ? SyncButtonText::resume : running ? SyncButtonText::syncing : SyncButtonText::sync;
    // Parked, nothing turns: the run waits for the person.
    state.spinner = running && !parked;
    return state;
}

} // namespace trovane
