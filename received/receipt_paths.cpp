/*
 * Settles questions about paths before files are moved or deleted: one function builds the
 * absolute path of a listed file part by part and refuses what could lead out of the root, the
 * other compares two folders by their canonical forms. Both read the disk and change nothing on
 * it.
 */
#include "received/receipt_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace trovane {
namespace {

// Canonical through the nearest existing ancestor, so a folder about to be created
// compares like the one it will be.
QString resolved(const QString& path)
{
    QString existing = QDir::cleanPath(QDir(QDir::fromNativeSeparators(path)).absolutePath());
    QStringList missing;
    // For "/a/b/new" with only "/a" present, missing ends up as "b", "new", in the order they are
    // put back. A root is its own parent, which ends the loop when nothing exists.
    while (!QFileInfo::exists(existing)) {
        const QString parent = QFileInfo(existing).path();
        if (parent == existing)
            break;
        missing.prepend(QFileInfo(existing).fileName());
        existing = parent;
    }
    // Qt returns an empty canonical path for something that does not exist; the plain absolute
    // path then serves instead.
    QString canonical = QFileInfo(existing).canonicalFilePath();
    if (canonical.isEmpty())
        canonical = existing;
    for (const QString& part : missing)
        canonical = QDir(canonical).filePath(part);
    return QDir::cleanPath(canonical);
}

bool inside(const QString& inner, const QString& outer)
{
    // The added slash keeps "/data/inbox2" from counting as inside "/data/inbox"; a root such as
    // "/" already ends in one.
    const QString prefix = outer.endsWith(QLatin1Char('/')) ? outer : outer + QLatin1Char('/');
#ifdef Q_OS_WIN
    return inner.startsWith(prefix, Qt::CaseInsensitive);
#else
    return inner.startsWith(prefix);
#endif
}

} // namespace

std::optional<QString> receiptPathBelow(const QString& root, const QString& relativePath)
{
    const QString relative = QDir::fromNativeSeparators(relativePath);
    if (relative.isEmpty() || QDir::isAbsolutePath(relative) || relative.startsWith(QLatin1Char('/')))
        return std::nullopt;
    const QStringList parts = relative.split(QLatin1Char('/'));
    QString path = QDir::cleanPath(QDir::fromNativeSeparators(root));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts.at(i);
        // Refusing ".." outright means nothing has to be resolved: "Phone/../../x" is turned down
        // at its second part.
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return std::nullopt;
        path += QLatin1Char('/') + part;
        // Every folder on the way must be a real folder; the file itself may be gone.
        if (i + 1 < parts.size()) {
            // isDir() follows links, so a link to a folder has to be ruled out separately.
            const QFileInfo info(path);
            if (info.isSymLink() || !info.isDir())
                return std::nullopt;
        }
    }
    return path;
}

FolderRelation relateFolders(const QString& first, const QString& second)
{
    const QString a = resolved(first);
    const QString b = resolved(second);
#ifdef Q_OS_WIN
    const bool equal = a.compare(b, Qt::CaseInsensitive) == 0;
#else
    const bool equal = a == b;
#endif
    // Equality comes first: for "/a" twice neither test below would hold, and the folders would
    // count as apart.
    if (equal)
        return FolderRelation::same;
    if (inside(a, b))
        return FolderRelation::firstInsideSecond;
    if (inside(b, a))
        return FolderRelation::secondInsideFirst;
    return FolderRelation::apart;
}

} // namespace trovane
