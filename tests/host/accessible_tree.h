#pragma once

// The window as a screen reader finds it: the accessibility tree Qt hands to AT-SPI,
// walked from the window down, as Orca's flat review and its find command walk it.

#include <QAccessible>
#include <QAccessibleInterface>
#include <QHash>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <algorithm>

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

// The texts in the tree that are not on the screen: read out, they would tell what the
// screen does not say ("No devices connected yet" beside a device).
inline void collectHiddenTexts(QAccessibleInterface* node, QStringList& found, int depth = 0)
{
    if (!node || !node->isValid() || depth > 200)
        return;
    if (auto* item = qobject_cast<QQuickItem*>(node->object());
        item && node->role() == QAccessible::StaticText && hiddenBy(item) &&
        !node->text(QAccessible::Name).isEmpty())
        found.append(node->text(QAccessible::Name));
    for (int i = 0; i < node->childCount(); ++i)
        collectHiddenTexts(node->child(i), found, depth + 1);
}

inline QStringList hiddenTextsInTree(QQuickWindow* window)
{
    QStringList found;
    collectHiddenTexts(QAccessible::queryAccessibleInterface(window), found);
    return found;
}

// The controls a screen reader would still find though nothing shows them: in hidden
// panes and closed dialogs, and single buttons a pane hides in place, by what hides them.
inline QStringList hiddenControlsInTree(QQuickWindow* window)
{
    QHash<QQuickItem*, QStringList> found;
    collectHiddenControls(QAccessible::queryAccessibleInterface(window), found);
    QStringList names;
    for (auto it = found.cbegin(); it != found.cend(); ++it)
        names.append(QString::fromLatin1(it.key()->metaObject()->className()) + QStringLiteral(": ") +
                     it.value().join(QStringLiteral(", ")));
    return names;
}

// Every name and description in the tree below `node`.
inline void collectSpoken(QAccessibleInterface* node, QStringList& spoken, int depth = 0)
{
    if (!node || !node->isValid() || depth > 200)
        return;
    spoken.append(node->text(QAccessible::Name));
    spoken.append(node->text(QAccessible::Description));
    for (int i = 0; i < node->childCount(); ++i)
        collectSpoken(node->child(i), spoken, depth + 1);
}

inline void collectShownTexts(QQuickItem* item, QStringList& texts)
{
    if (!item->isVisible() || item->opacity() <= 0)
        return;
    if (item->inherits("QQuickText")) {
        const QString text = item->property("text").toString().simplified();
        if (!text.isEmpty())
            texts.append(text);
    }
    const QList<QQuickItem*> children = item->childItems();
    for (QQuickItem* child : children)
        collectShownTexts(child, texts);
}

// The texts on the screen that a screen reader cannot read: no node's name or
// description holds them (a button's label is read as the button's name).
inline QStringList unreadTexts(QQuickWindow* window)
{
    QStringList spoken;
    collectSpoken(QAccessible::queryAccessibleInterface(window), spoken);
    for (QString& text : spoken)
        text = text.simplified();
    QStringList shown;
    collectShownTexts(window->contentItem(), shown);
    QStringList unread;
    for (const QString& text : shown) {
        const bool read = std::any_of(spoken.cbegin(), spoken.cend(),
                                      [&](const QString& name) { return name.contains(text); });
        if (!read && !unread.contains(text))
            unread.append(text);
    }
    return unread;
}

} // namespace trovane::test
