import QtQuick
import Trovane.App
import QtQuick.Controls

// A menu on a white card. Drawn here: the style's menu surface is a shadow layer the
// software renderer drops, which left the entries floating over the screen behind.
Menu {
    id: root
    LeaveTreeWhenClosed { target: root }
    background: Rectangle {
        implicitWidth: 220
        color: Theme.card
        radius: 8
        border.color: Theme.hairline
    }
}
