#pragma once

#include <QString>

#include <functional>

namespace trovane {

// The process-wide diagnostic sink. Lines are English and built by the caller.
// Until a sink is installed, lines are discarded (the desktop application keeps it so).
using DiagnosticSink = std::function<void(const QString& line)>;

void setDiagnosticSink(DiagnosticSink sink);
void logDiagnostic(const QString& line);

} // namespace trovane
