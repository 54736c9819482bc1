#pragma once

#include "cli/cli_context.h"

namespace trovane::cli {

// Each verb returns the process exit code.
int runIdentity(CliContext& context);
int runReceive(CliContext& context);

} // namespace trovane::cli
