#include "host_start.h"

#include "arguments.h"
#include "console.h"
#include "single_instance.h"

#include <objbase.h>

#include <string>
#include <vector>

namespace trovane::windows {

namespace {

// Apartment-threaded COM on the UI thread: file dialogs, the shell and Bluetooth's
// WinRT projection expect it there.
class ComApartment final
{
public:
    ComApartment() : m_result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComApartment()
    {
        // Only a successful CoInitializeEx may be balanced, and S_FALSE (COM already initialised
        // on this thread) counts as success.
        if (SUCCEEDED(m_result))
            CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    HRESULT m_result;
};

// Options start with "--"; anything else names a file (or an option's value, which
// only costs the hand-over's start).
bool namesFiles(const std::vector<std::string>& arguments)
{
    for (const std::string& argument : arguments) {
        if (argument.rfind("--", 0) != 0)
            return true;
    }
    return false;
}

} // namespace

int runHost(const HostStart& start)
{
    InstanceLock lock = acquireInstanceLock();
    if (lock.state == InstanceLock::State::Failed)
        return 1;
    if (lock.state == InstanceLock::State::AlreadyRunning) {
        const std::vector<std::string> arguments = processArguments();
        if (start.handOverFiles && namesFiles(arguments)) {
            releaseInstanceLock(lock);
            return start.handOverFiles(arguments);
        }
        if (HWND running = findRunningWindow(start.windowClassPrefix, start.windowTitle))
            bringForward(running);
        releaseInstanceLock(lock);
        return 0;
    }
    if (attachConsole() && start.consoleAttached)
        start.consoleAttached();
    int exitCode = 1;
    {
        ComApartment com;
        exitCode = start.runApplication(processArguments());
        releaseInstanceLock(lock);
    }
    return exitCode;
}

} // namespace trovane::windows
