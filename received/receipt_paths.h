#pragma once

#include <QString>

#include <optional>

namespace trovane {

// The file a relative path of the listing names below the receipts root, or none
// when it names nothing there: empty, absolute, with a "." or ".." part, or passing
// through a link on the way (a link inside the root could point anywhere, and the
// person never saw the files behind it in the listing).
std::optional<QString> receiptPathBelow(const QString& root, const QString& relativePath);

// How two folders relate once both are resolved to canonical paths (a folder that
// does not exist yet resolves through its nearest existing parent).
enum class FolderRelation
{
    same,
    firstInsideSecond,
    secondInsideFirst,
    apart
};
FolderRelation relateFolders(const QString& first, const QString& second);

} // namespace trovane
