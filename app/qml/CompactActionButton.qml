import QtQuick
import Trovane.App
import QtQuick.Controls

// An icon button of compact density, 34 by 40; disabled when nothing handles it.
ToolButton {
    id: root
    Accessible.onPressAction: clicked()
    property string iconName
    property string tip
    property bool actionable: true
    // Icons that point along the reading direction (back) turn round in right-to-left.
    readonly property bool pointsBack: iconName === "back"
    implicitWidth: 34
    implicitHeight: 40
    padding: 0
    enabled: actionable
    // A stop for Tab on every platform, whatever the platform's hint for buttons.
    focusPolicy: Qt.StrongFocus
    icon.source: iconName ? "qrc:/assets/icons/" + iconName + ".svg" : ""
    icon.width: 22
    icon.height: 22
    icon.color: enabled ? Theme.text : Theme.grey
    display: AbstractButton.IconOnly
    text: tip
    // The tip names what a press does; once pressed it has said it, and it stays
    // away until the pointer leaves and comes back.
    property bool tipDone: false
    onPressed: tipDone = true
    onHoveredChanged: if (!hovered) tipDone = false
    onVisibleChanged: tipDone = false
    ToolTip.visible: hovered && visible && enabled && !tipDone && tip.length > 0
    ToolTip.text: tip
    ToolTip.delay: 600
    Accessible.name: tip
    // Hidden in place (a way up at the top folder, the desk's buttons on a phone): a
    // screen reader would still find it, only marked invisible.
    Accessible.ignored: !visible
    // Enter as well as Space: the style's buttons take only Space.
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    FocusRing {}
    contentItem: Item {
        Icon {
            anchors.centerIn: parent
            iconName: root.iconName
            size: root.icon.width
            color: root.icon.color
            mirror: root.pointsBack && Texts.rightToLeft
        }
    }
}
