import QtQuick
import Trovane.App
import QtQuick.Controls

// A drop-down whose list opens on a white card (the style's is a shadow layer the
// software renderer drops) and that a screen reader can open.
ComboBox {
    id: root
    LeaveTreeWhenClosed { target: root.popup }
    popup.background: Rectangle {
        color: Theme.card
        radius: 8
        border.color: Theme.hairline
    }
    Accessible.onPressAction: popup.open()
    FocusRing {}
}
