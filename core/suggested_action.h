#pragma once

#include <QString>

#include <exception>

namespace trovane {

// What the error dialog suggests when the caller has nothing better, by the kind of
// error: the network, the file system, a missing permission, or anything else.
QString suggestedActionForError(const std::exception& error);
QString suggestedActionForError(const std::exception_ptr& error);

} // namespace trovane
