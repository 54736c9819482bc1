#pragma once

#include "cli/cli_context.h"

namespace trovane::cli {

// Each verb returns the process exit code.
int runIdentity(CliContext& context);

} // namespace trovane::cli
