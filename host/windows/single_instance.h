#pragma once

#include <windows.h>

namespace trovane::windows {

// One copy per user session: "Local\" keeps the mutex inside the session, so two
// people signed in at once each get their own window.
inline constexpr const wchar_t* instanceMutexName = L"Local\\Trovane";

struct InstanceLock
{
    enum class State
    {
        First,
        AlreadyRunning,
        Failed
    };
    State state = State::Failed;
    // Owned by the caller; close it at exit (also when another copy runs).
    HANDLE mutex = nullptr;
};

// Creates the named mutex, initially owned.
InstanceLock acquireInstanceLock(const wchar_t* name = instanceMutexName);
void releaseInstanceLock(InstanceLock& lock);

// The running copy's top-level window: titled `title`, its class name starting with
// `classPrefix` (a toolkit may number its class names by version). Null when none.
HWND findRunningWindow(const wchar_t* classPrefix, const wchar_t* title);

// Restores `window` from minimised and brings it to the foreground.
void bringForward(HWND window);

} // namespace trovane::windows
