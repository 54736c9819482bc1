import QtQuick
import Trovane.App
import QtQuick.Controls

// A menu on a white card. Drawn here: the style's menu surface is a shadow layer the
// software renderer drops, which left the entries floating over the screen behind.
Menu {
    id: root
    LeaveTreeWhenClosed { target: root }

    // Opened from the keyboard, the keyboard goes on into the menu, ring and all.
    property bool byKeyboard: false
    function openFrom(control) {
        byKeyboard = control.visualFocus
        open()
    }
    onOpened: if (byKeyboard && count > 0) itemAt(0).forceActiveFocus(Qt.TabFocusReason)
    background: Rectangle {
        implicitWidth: 220
        color: Theme.card
        radius: 8
        border.color: Theme.hairline
    }
}
