import QtQuick
import Trovane.App
import QtQuick.Controls

// The app menu: a more-vertical button (pulsing while `blink`) opening the actions,
// each {icon, label, run}.
ToolButton {
    id: root
    objectName: "appMenuButton"
    Accessible.onPressAction: clicked()
    property var actions: []
    property bool blink: false
    implicitWidth: 34
    implicitHeight: 40
    padding: 0
    text: Texts.get("tooltipShowMenu")
    display: AbstractButton.IconOnly
    Accessible.name: text
    Accessible.role: Accessible.ButtonMenu
    ToolTip.visible: hovered
    ToolTip.text: text
    ToolTip.delay: 600
    contentItem: Item {
        Blinking { anchors.centerIn: parent; icon: "more_vert"; size: 24; active: root.blink }
    }
    function longestLabel() {
        return actions.reduce((widest, action) => Math.max(widest, labelMetrics.advanceWidth(action.label)), 0)
    }
    // The entries' type, a little larger than the menu's own.
    FontMetrics { id: labelMetrics; font.pixelSize: 16 }
    onClicked: menu.openFrom(root)
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    FocusRing {}

    CardMenu {
        id: menu
        objectName: "appMenu"
        y: root.height
        x: root.mirrored ? 0 : root.width - width
        // As wide as its longest entry needs (icon, check box and padding beside it).
        width: Math.max(300, Math.min(root.Window.width - 16, root.longestLabel() + 130))
        Repeater {
            model: root.actions
            delegate: MenuItem {
                Accessible.onPressAction: clicked()
                required property var modelData
                height: 48
                text: modelData.label
                // Switches ({checked: bool}) show their state.
                checkable: modelData.checked !== undefined
                checked: modelData.checked === true
                icon.source: "qrc:/assets/icons/" + modelData.icon + ".svg"
                icon.width: 20
                icon.height: 20
                icon.color: Theme.text
                spacing: 12
                Accessible.name: text
                onTriggered: modelData.run()
                FocusRing {}
            }
        }
    }
}
