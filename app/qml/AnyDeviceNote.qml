import QtQuick
import Trovane.App
import QtQuick.Layouts

// Trovane runs on every system: where to get it for the other device.
Rectangle {
    id: root
    // Card: white with a larger corner in the devices pane; plain: tinted, in dialogs.
    property bool card: true
    objectName: card ? "device-note-card" : "device-note"
    implicitHeight: column.implicitHeight + 28
    radius: card ? 16 : 10
    color: card ? Theme.card : Theme.paleBlue

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 14
        anchors.leftMargin: root.card ? 14 : 20
        anchors.rightMargin: anchors.leftMargin
        spacing: 8
        Text {
            Layout.fillWidth: true
            text: Texts.get("anyDeviceWorks")
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: Theme.text
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
        }
        Text {
            Layout.fillWidth: true
            text: Texts.get("anyDeviceDownload")
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            font.pixelSize: 12
            color: Theme.grey
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
        }
        RowLayout {
            id: link
            spacing: 6
            activeFocusOnTab: true
            Accessible.role: Accessible.Link
            Accessible.name: Shell.websiteAddress
            Accessible.onPressAction: Shell.openWebsite()
            Keys.onReturnPressed: Shell.openWebsite()
            Keys.onEnterPressed: Shell.openWebsite()
            Icon { iconName: "globe"; size: 16; color: Theme.brand }
            Text {
                text: Shell.websiteAddress
                font.pixelSize: 13
                font.underline: true
                color: Theme.brand
                FocusRing {
                    control: link
                    anchors.margins: -3
                    radius: 4
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: Shell.openWebsite()
                }
            }
        }
        Row {
            spacing: 10
            Repeater {
                model: ["apple", "android", "windows", "linux"]
                delegate: Image {
                    required property string modelData
                    source: "qrc:/assets/brand/os/" + modelData + ".svg"
                    sourceSize: Qt.size(34, 34)
                    width: 34; height: 34
                    Accessible.ignored: true
                }
            }
        }
        Text {
            Layout.fillWidth: true
            text: Texts.get("anyDeviceLinux")
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            font.pixelSize: 12
            color: Theme.grey
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
        }
        Row {
            spacing: 8
            Repeater {
                model: ["ubuntu", "debian", "fedora", "archlinux", "opensuse"]
                delegate: Image {
                    required property string modelData
                    source: "qrc:/assets/brand/os/" + modelData + ".svg"
                    sourceSize: Qt.size(28, 28)
                    width: 28; height: 28
                    Accessible.ignored: true
                }
            }
        }
    }
}
