#pragma once

#include "app/receiver_service.h"
#include "app/trovane_home_state.h"
#include "cli/cli_context.h"
#include "cli/terminal_user_port.h"
#include "engine/receiver/receipts_location.h"
#include "platform/clock.h"
#include "platform/waits.h"

namespace trovane::cli {

// The main state without a window, as the verbs run it: real time, the
// terminal as the person, the profile's receiver.
struct HeadlessHome
{
    HeadlessHome(CliContext& context, bool acceptAll, ReceiverBinding binding, UploaderFactory makeUploader,
                 HomeSettings settings = {}, SyncQueries syncQueries = {});

    SystemClock clock;
    TimerWaits waits;
    TerminalUserPort port;
    ReceiptsLocation location;
    ReceiverService receiving;
    TrovaneHomeState state;
};

} // namespace trovane::cli
