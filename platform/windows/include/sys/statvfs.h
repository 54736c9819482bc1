#pragma once
// statvfs() on Windows is declared with the other POSIX calls (platform/windows/posix_compat.h).
