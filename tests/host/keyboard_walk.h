#pragma once

// Walking the window with Tab, as a person without a mouse does: what each stop is
// called and whether it shows that it has the focus.

#include <QAccessible>
#include <QAccessibleInterface>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <functional>

namespace trovane::test {

// What a screen reader would call the item that has the keyboard focus.
inline QString focusName(QQuickWindow* window)
{
    QQuickItem* item = window->activeFocusItem();
    QAccessibleInterface* accessible = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

// The control with the keyboard focus shows it: the ring the screens draw around it
// (the style's own focus look is a faint ripple nobody finds on flat buttons).
inline bool showsFocusRing(QQuickItem* item)
{
    if (!item->isVisible())
        return false;
    if (item->objectName() == QLatin1String("focusRing"))
        return true;
    const QList<QQuickItem*> children = item->childItems();
    return std::any_of(children.begin(), children.end(), showsFocusRing);
}

// A text field marks its focus with the style's own underline, which shows clearly.
inline bool showsFocus(QQuickItem* item)
{
    return showsFocusRing(item) || item->inherits("QQuickTextField");
}

// Inside one of the window's dialogs, not the screen behind it.
inline bool inDialog(QQuickItem* item)
{
    for (; item; item = item->parentItem())
        if (item->inherits("QQuickPopupItem"))
            return true;
    return false;
}

// The window drew a frame after the last change: what the change set off
// (bindings, loaders, layout, focus) has run, however long that took.
inline bool renderedAgain(QQuickWindow* window)
{
    std::atomic<bool> swapped = false;
    const QMetaObject::Connection connection =
        QObject::connect(window, &QQuickWindow::frameSwapped, [&swapped] { swapped = true; });
    window->update();
    const bool rendered = QTest::qWaitFor([&swapped] { return swapped.load(); }, 60'000);
    QObject::disconnect(connection);
    return rendered;
}

// A dialog's or a menu's surface: what its controls sit on.
inline bool isPopupSurface(QQuickItem* item)
{
    return item && item->inherits("QQuickPopupItem");
}

// Inside one of the window's dialogs or menus and not the surface itself: a stop.
inline bool onDialogControl(QQuickWindow* window)
{
    QQuickItem* item = window->activeFocusItem();
    return inDialog(item) && !isPopupSurface(item);
}

// What a walk found: the names of its stops in order, and what was wrong on the way.
struct Walk
{
    QStringList stops;
    QStringList problems;
};

// Presses `key` round the open dialog, menu or page (`within` says what belongs to it)
// from the control the focus starts on: each stop must be inside, named and show its
// focus. With `wraps` the focus must come back to the first stop (Tab does); without,
// the walk ends where the focus stays put (Down at a menu's last entry).
inline Walk walkStops(QQuickWindow* window, const std::function<bool(QQuickItem*)>& within,
                      Qt::Key key = Qt::Key_Tab, bool wraps = true)
{
    Walk walk;
    QQuickItem* first = window->activeFocusItem();
    for (int press = 0; press < 40; ++press) {
        QQuickItem* item = window->activeFocusItem();
        const QString name = focusName(window);
        walk.stops.append(name);
        if (!within(item))
            walk.problems.append(QStringLiteral("left for ") + name);
        else if (name.isEmpty())
            walk.problems.append(QStringLiteral("unnamed ") +
                                 QString::fromLatin1(item ? item->metaObject()->className() : "nothing"));
        else if (!showsFocus(item))
            walk.problems.append(QStringLiteral("no ring on ") + name);
        QTest::keyClick(window, key);
        if (!renderedAgain(window)) {
            walk.problems.append(QStringLiteral("not drawn again"));
            return walk;
        }
        QQuickItem* now = window->activeFocusItem();
        if (now == first || (!wraps && now == item))
            return walk;
    }
    walk.problems.append(QStringLiteral("the focus never came back to the first stop"));
    return walk;
}

// Tabs round the open dialog: what is wrong on the way (a stop outside the dialog,
// without a name or without a visible focus, or no way back to the start). Empty: the
// walk was sound.
inline QStringList walkDialog(QQuickWindow* window)
{
    return walkStops(window, inDialog).problems;
}

// Moves the focus with `key` to the stop called `name`; false when no stop is.
inline bool focusStop(QQuickWindow* window, const QString& name, Qt::Key key = Qt::Key_Tab)
{
    for (int press = 0; press < 40 && focusName(window) != name; ++press) {
        QTest::keyClick(window, key);
        if (!renderedAgain(window))
            return false;
    }
    return focusName(window) == name;
}

} // namespace trovane::test
