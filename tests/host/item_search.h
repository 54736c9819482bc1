#pragma once

// Finding items of the window's scene by name or by what they are, as the window
// tests look for the controls a person would.

#include <QQuickItem>
#include <QString>

#include <functional>

namespace trovane::test {

// The item below `root` with this object name, shown or not.
inline QQuickItem* findItem(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    const QList<QQuickItem*> children = root->childItems();
    for (QQuickItem* child : children)
        if (QQuickItem* found = findItem(child, name))
            return found;
    return nullptr;
}

// The first visible item below `from` that `matches`; hidden branches are skipped.
inline QQuickItem* findShown(QQuickItem* from, const std::function<bool(QQuickItem*)>& matches)
{
    if (!from || !from->isVisible())
        return nullptr;
    if (matches(from))
        return from;
    const QList<QQuickItem*> children = from->childItems();
    for (QQuickItem* child : children)
        if (QQuickItem* found = findShown(child, matches))
            return found;
    return nullptr;
}

// The visible item with this object name (and, when given, this value of `property`).
inline QQuickItem* findShown(QQuickItem* from, const QString& objectName, const QString& value = {},
                             const char* property = "name")
{
    if (objectName.isEmpty() && value.isEmpty())
        return nullptr;
    return findShown(from, [&](QQuickItem* item) {
        return (objectName.isEmpty() || item->objectName() == objectName) &&
               (value.isEmpty() || item->property(property).toString() == value);
    });
}

} // namespace trovane::test
