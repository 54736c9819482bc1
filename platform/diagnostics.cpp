/*
 * Lines reach the sink one at a time because the mutex is held during the call; a sink that logs
 * or installs another would deadlock.
 */
#include "platform/diagnostics.h"

#include <QMutex>

namespace trovane {
namespace {

QMutex& sinkMutex()
{
    static QMutex mutex;
    return mutex;
}

DiagnosticSink& currentSink()
{
    static DiagnosticSink sink;
    return sink;
}

} // namespace

void setDiagnosticSink(DiagnosticSink sink)
{
    QMutexLocker lock(&sinkMutex());
    currentSink() = std::move(sink);
}

void logDiagnostic(const QString& line)
{
    QMutexLocker lock(&sinkMutex());
    if (currentSink())
        currentSink()(line);
}

} // namespace trovane
