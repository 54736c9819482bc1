import QtQuick
import Trovane.App
import QtQuick.Layouts

// A white card that explains an empty or blocked library and offers what to do.
Flickable {
    id: root
    property string iconName
    property string title
    property string message
    property string actionLabel
    signal action()
    contentHeight: card.height + 32
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    Rectangle {
        id: card
        x: (root.width - width) / 2
        y: Math.max(16, (root.height - height) / 2)
        width: Math.min(root.width - 32, 440)
        height: column.implicitHeight + 48
        radius: 18
        color: "white"
        border.color: Theme.hairline
        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 24
            spacing: 12
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 54
                implicitHeight: 54
                radius: 14
                color: Theme.paleBlue
                Icon { anchors.centerIn: parent; iconName: root.iconName; size: 28; color: Theme.brand }
            }
            Text {
                Layout.fillWidth: true
                text: root.title
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                font.pixelSize: 17
                font.weight: Font.ExtraBold
                color: Theme.text
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
            Text {
                Layout.fillWidth: true
                text: root.message
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                color: Theme.grey
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
            PaneButton {
                Layout.fillWidth: true
                implicitHeight: 50
                primary: true
                iconName: "folder_open"
                text: root.actionLabel
                onClicked: root.action()
            }
        }
    }
}
