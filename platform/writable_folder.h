#pragma once

#include <QString>

#include <optional>

namespace trovane {

// Why files cannot be written into `folder`, or nothing when they can. A small
// file is made and removed in it (or, when it does not exist yet, in the nearest
// folder above it that does): permission bits do not tell a read-only mount,
// and root passes them all. Blocks briefly.
std::optional<QString> folderWriteProblem(const QString& folder);

} // namespace trovane
