#pragma once

#include <QSet>
#include <QStringList>

namespace trovane {

class SettingsStore;

// The received files already saved to the photo library ("gallery_saved_receipts":
// sorted relative paths), so that a second move never saves one twice. Best effort:
// a store that cannot be read reads as empty, and failed writes are ignored.
class GalleryMarks final
{
public:
    explicit GalleryMarks(SettingsStore& store) : m_store(store) {}

    QSet<QString> saved() const;
    void add(const QString& relativePath);
    void forget(const QStringList& relativePaths);

private:
    void store(const QSet<QString>& marks);

    SettingsStore& m_store;
};

} // namespace trovane
