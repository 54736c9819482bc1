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

// Tabs round the open dialog from the control it started on: what is wrong on the way
// (a stop outside the dialog, without a name or without a visible focus, or no way
// back to the start). Empty: the walk was sound.
inline QStringList walkDialog(QQuickWindow* window)
{
    QStringList problems;
    QQuickItem* first = window->activeFocusItem();
    for (int press = 0; press < 20; ++press) {
        QQuickItem* item = window->activeFocusItem();
        const QString name = focusName(window);
        if (!inDialog(item))
            problems.append(QStringLiteral("left the dialog for ") + name);
        else if (name.isEmpty())
            problems.append(QStringLiteral("unnamed ") +
                            QString::fromLatin1(item->metaObject()->className()));
        else if (!showsFocus(item))
            problems.append(QStringLiteral("no ring on ") + name);
        QTest::keyClick(window, Qt::Key_Tab);
        if (!renderedAgain(window))
            return problems << QStringLiteral("not drawn again");
        if (window->activeFocusItem() == first)
            return problems;
    }
    return problems << QStringLiteral("Tab never came back to the first stop");
}

} // namespace trovane::test
