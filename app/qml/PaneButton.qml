import QtQuick
import Trovane.App
import QtQuick.Controls
import QtQuick.Layouts

// A filled button at least 46 high: brand blue when primary (red when it deletes or
// resets something), pale otherwise.
AbstractButton {
    id: root
    Accessible.onPressAction: clicked()
    property string iconName
    property bool primary: false
    property bool danger: false
    property bool twoLines: false
    property string firstLine
    property string secondLine
    implicitHeight: Math.max(46, content.implicitHeight + 12)
    implicitWidth: content.implicitWidth + 24
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: text
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    readonly property color ink: primary ? (enabled ? "white" : "#9AA1B2") : Theme.text

    background: Rectangle {
        radius: 12
        readonly property color fill: root.danger ? Theme.danger : Theme.brand
        color: root.primary ? (root.enabled ? (root.down ? Qt.darker(fill, 1.15) : fill) : "#E2E5EC")
                            : (root.down ? "#D8E2FF" : Theme.paleBlue)
    }
    FocusRing {
        anchors.margins: 0
        radius: 12
        ringColor: root.primary ? Theme.text : Theme.brand
    }
    contentItem: Item {
        implicitWidth: content.implicitWidth
        implicitHeight: content.implicitHeight
        RowLayout {
            id: content
            anchors.centerIn: parent
            width: Math.min(implicitWidth, root.availableWidth)
            spacing: 8
            Icon { iconName: root.iconName; size: 20; color: root.ink; visible: root.iconName.length > 0 }
            Text {
                visible: !root.twoLines
                Layout.fillWidth: true
                text: root.text
                font.pixelSize: 14
                font.weight: Font.ExtraBold
                color: root.ink
                elide: Text.ElideRight
            }
            ColumnLayout {
                visible: root.twoLines
                Layout.fillWidth: true
                spacing: 0
                Text {
                    Layout.fillWidth: true
                    text: root.firstLine
                    font.pixelSize: 13
                    font.weight: Font.ExtraBold
                    color: root.ink
                    elide: Text.ElideRight
                }
                Text {
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: root.secondLine
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    color: root.ink
                    elide: Text.ElideRight
                }
            }
        }
    }
}
