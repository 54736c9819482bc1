#pragma once

#include "platform/errors.h"

#include <QString>

#include <exception>
#include <optional>

namespace trovane {

// A failure that the main state reports to the person: what failed, in words for
// people, and the error that caused it (its kind chooses the suggested action).
struct Failure
{
    QString message;
    std::exception_ptr error;

    // The cause's own text, or "" when there is none.
    QString errorText() const;
};

using MaybeFailure = std::optional<Failure>;

// Wraps the exception being handled; call inside a catch block.
Failure currentFailure(const QString& message);

} // namespace trovane
