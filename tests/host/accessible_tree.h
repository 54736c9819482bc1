#pragma once

// The window as a screen reader finds it: the accessibility tree Qt hands to AT-SPI,
// walked from the window down, as Orca's flat review and its find command walk it.

#include <QAccessible>
#include <QAccessibleInterface>
#include <QHash>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>

namespace trovane::test {

// What hides the item from a person: the outermost item above it (or it) that is
// hidden or transparent; null when it is on the screen. Qt keeps hidden items in the
// tree, only marked invisible.
inline QQuickItem* hiddenBy(QQuickItem* item)
{
    QQuickItem* hider = nullptr;
    for (; item; item = item->parentItem())
        if (!item->isVisible() || item->opacity() <= 0)
            hider = item;
    return hider;
}

// A node a person operates (what a screen reader lists as a control).
inline bool isControlRole(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::ButtonMenu:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::PageTab:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::MenuItem:
    case QAccessible::Link:
        return true;
    default:
        return false;
    }
}

// The hidden controls in the tree below `node`, by what hides them.
inline void collectHiddenControls(QAccessibleInterface* node, QHash<QQuickItem*, QStringList>& found,
                                  int depth = 0)
{
    if (!node || !node->isValid() || depth > 200)
        return;
    if (auto* item = qobject_cast<QQuickItem*>(node->object()); item && isControlRole(node->role()))
        if (QQuickItem* hider = hiddenBy(item))
            found[hider].append(node->text(QAccessible::Name));
    for (int i = 0; i < node->childCount(); ++i)
        collectHiddenControls(node->child(i), found, depth + 1);
}

// The controls a screen reader would still find in hidden panes and closed dialogs:
// whatever hides two or more controls at once. A single button its own pane hides in
// place (a way up at the top folder) is that pane's business.
inline QStringList hiddenPaneControlsInTree(QQuickWindow* window)
{
    QHash<QQuickItem*, QStringList> found;
    collectHiddenControls(QAccessible::queryAccessibleInterface(window), found);
    QStringList names;
    for (auto it = found.cbegin(); it != found.cend(); ++it)
        if (it.value().size() > 1)
            names.append(QString::fromLatin1(it.key()->metaObject()->className()) + QStringLiteral(": ") +
                         it.value().join(QStringLiteral(", ")));
    return names;
}

} // namespace trovane::test
