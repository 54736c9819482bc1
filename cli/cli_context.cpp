/*
 * Both streams are function-local statics, so every CliContext in the process shares them, built
 * on first use.
 */
#include "cli/cli_context.h"

namespace trovane::cli {

QTextStream& CliContext::out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream& CliContext::err()
{
    static QTextStream stream(stderr);
    return stream;
}

void printLine(QTextStream& stream, const QString& line)
{
    stream << line << '\n';
    stream.flush();
}

} // namespace trovane::cli
