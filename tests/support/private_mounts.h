#pragma once

#include <sched.h>
#include <sys/mount.h>

namespace trovane::test {

// Moves this test process into a mount namespace of its own (once), so that the
// small file systems it mounts are seen by no other process and vanish with it,
// even when it dies before unmounting them. False where that is not allowed.
// A namespace belongs to a thread and those it starts afterwards: call it before
// any thread starts (PRIVATE_MOUNTS_BEFORE_MAIN at file scope does).
inline bool usePrivateMounts()
{
    static const bool entered =
        ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return entered;
}

} // namespace trovane::test

#define PRIVATE_MOUNTS_BEFORE_MAIN                                                                           \
    namespace {                                                                                              \
    [[maybe_unused]] const bool privateMountsEntered = trovane::test::usePrivateMounts();                    \
    }
