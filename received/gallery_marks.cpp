/*
 * Keeps a set of relative paths as one sorted text list under a single settings key. A change
 * reads the whole list into a set, alters it and writes the whole list back, so the class itself
 * holds no copy between calls.
 */
#include "received/gallery_marks.h"

#include "platform/settings_store.h"

#include <exception>

namespace trovane {
namespace {

const QString marksKey = QStringLiteral("gallery_saved_receipts");

} // namespace

QSet<QString> GalleryMarks::saved() const
{
    try {
        const QStringList list = m_store.textList(marksKey).value_or(QStringList());
        return QSet<QString>(list.cbegin(), list.cend());
    } catch (const std::exception&) {
        return {};
    }
}

void GalleryMarks::store(const QSet<QString>& marks)
{
    // A set has no fixed order; sorting makes equal sets write equal lists.
    QStringList list(marks.cbegin(), marks.cend());
    list.sort();
    (void)m_store.setTextList(marksKey, list);
}

void GalleryMarks::add(const QString& relativePath)
{
    QSet<QString> marks = saved();
    marks.insert(relativePath);
    store(marks);
}

void GalleryMarks::forget(const QStringList& relativePaths)
{
    if (relativePaths.isEmpty())
        return;
    QSet<QString> marks = saved();
    bool changed = false;
    for (const QString& path : relativePaths)
        changed |= marks.remove(path);
    // Paths without a mark change nothing, and then the write is skipped.
    if (changed)
        store(marks);
}

} // namespace trovane
