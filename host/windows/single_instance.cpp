#include "single_instance.h"

#include <cwchar>

namespace trovane::windows {

InstanceLock acquireInstanceLock(const wchar_t* name)
{
    InstanceLock lock;
    lock.mutex = CreateMutexW(nullptr, TRUE, name);
    if (lock.mutex == nullptr) {
        lock.state = InstanceLock::State::Failed;
        return lock;
    }
    // Read straight after CreateMutexW, before another call can overwrite it: the handle is valid
    // in both cases, and only the error code tells them apart.
    lock.state = GetLastError() == ERROR_ALREADY_EXISTS ? InstanceLock::State::AlreadyRunning
                                                        : InstanceLock::State::First;
    return lock;
}

void releaseInstanceLock(InstanceLock& lock)
{
    if (lock.mutex == nullptr)
        return;
    // A later copy never gained ownership, so it only closes its handle. The release must come
    // from the thread that acquired the mutex.
    if (lock.state == InstanceLock::State::First)
        ReleaseMutex(lock.mutex);
    CloseHandle(lock.mutex);
    // Makes a second release do nothing.
    lock.mutex = nullptr;
}

namespace {

struct Search
{
    const wchar_t* classPrefix;
    const wchar_t* title;
    HWND found = nullptr;
};

BOOL CALLBACK matchWindow(HWND window, LPARAM parameter)
{
    auto* search = reinterpret_cast<Search*>(parameter);
    // Qt keeps hidden helper windows of the same class and title beside the one that
    // shows; a minimised window still counts as visible.
    if (!IsWindowVisible(window))
        return TRUE;
    wchar_t text[64] = {};
    if (GetWindowTextW(window, text, 64) <= 0 || wcscmp(text, search->title) != 0)
        return TRUE;
    wchar_t className[256] = {};
    if (GetClassNameW(window, className, 256) <= 0)
        return TRUE;
    if (wcsncmp(className, search->classPrefix, wcslen(search->classPrefix)) != 0)
        return TRUE;
    search->found = window;
    return FALSE;
}

} // namespace

HWND findRunningWindow(const wchar_t* classPrefix, const wchar_t* title)
{
    Search search{classPrefix, title};
    EnumWindows(matchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void bringForward(HWND window)
{
    ShowWindow(window, SW_RESTORE);
    SetForegroundWindow(window);
}

} // namespace trovane::windows
