/*
 * Keeps the exception being handled as a pointer and rethrows it later to read its text, since an
 * exception_ptr cannot be inspected directly.
 */
#include "platform/failure.h"

namespace trovane {

QString Failure::errorText() const
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return trovane::errorText(e);
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

Failure currentFailure(const QString& message)
{
    return Failure{message, std::current_exception()};
}

} // namespace trovane
