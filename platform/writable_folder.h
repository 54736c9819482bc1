#pragma once

#include <QString>

#include <optional>

namespace trovane {

// Why files cannot be written into `folder`, or nothing when they can. The
// folder is created when missing, and a small file is made and removed in it:
// permission bits and the folder's own flags do not tell a read-only mount, a
// full disk or a folder that is really a file. Blocks briefly.
std::optional<QString> folderWriteProblem(const QString& folder);

} // namespace trovane
