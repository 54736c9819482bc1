#pragma once

#include <QString>

namespace trovane {

// Creates the folder (and missing parents) so that only the owner can enter it;
// an existing folder is left as it is. Throws FileSystemError.
void createOwnerOnlyDirectory(const QString& path);

// Creates the file readable and writable by the owner only, from its first byte,
// and narrows the mode of an existing one. Throws FileSystemError.
void createOwnerOnlyFile(const QString& path);

} // namespace trovane
