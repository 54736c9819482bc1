/*
 * Reads a process's peak resident memory from the VmHWM line of its Linux /proc status file.
 */
#include "platform/process_memory.h"

#include <QFile>
#include <QString>

namespace trovane {

qint64 peakResidentKiB(qint64 pid)
{
    QFile status(pid == 0 ? QStringLiteral("/proc/self/status") : QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // A line "VmHWM:  1234 kB" gives 1234.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

} // namespace trovane
