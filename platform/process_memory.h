#pragma once

#include <QtGlobal>

namespace trovane {

// The peak resident memory of a process (this one when `pid` is 0), in KiB, as
// the system reports it; -1 when it cannot be read.
qint64 peakResidentKiB(qint64 pid = 0);

} // namespace trovane
