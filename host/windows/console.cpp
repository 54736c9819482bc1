/*
 * Joins the parent's console when there is one, and otherwise creates one only under a debugger,
 * pointing standard output and error at it.
 */
#include "console.h"

#include <windows.h>

#include <cstdio>
#include <io.h>
#include <iostream>

namespace trovane::windows {

namespace {

void reopenOnConsole(FILE* stream, int descriptor)
{
    FILE* reopened = nullptr;
    if (freopen_s(&reopened, "CONOUT$", "w", stream) != 0)
        _dup2(_fileno(stdout), descriptor);
}

} // namespace

bool attachConsole()
{
    if (AttachConsole(ATTACH_PARENT_PROCESS))
        return true;
    if (!IsDebuggerPresent() || !AllocConsole())
        return false;
    reopenOnConsole(stdout, 1);
    reopenOnConsole(stderr, 2);
    // Keeps C++ streams in step with the reopened C ones.
    std::ios::sync_with_stdio();
    return true;
}

} // namespace trovane::windows
