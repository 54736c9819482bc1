#pragma once

namespace trovane::windows {

// A GUI program has no console of its own. Started from a terminal it writes there;
// under a debugger without one it gets a new console, so diagnostics are seen.
// Returns true when standard output and error now reach a console.
bool attachConsole();

} // namespace trovane::windows
