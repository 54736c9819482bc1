/*
 * Prints the record built without bind options, so with the standard port.
 */
#include "cli/commands.h"

#include "cli/local_device.h"

namespace trovane::cli {

int runIdentity(CliContext& context)
{
    printLine(context.out(), loadLocalDevice(context).record.encoded());
    return 0;
}

} // namespace trovane::cli
