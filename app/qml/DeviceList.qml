import QtQuick
import Trovane.App
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The paired devices: pick one to test or delete it, or introduce two to each other.
ColumnLayout {
    id: root
    spacing: 6
    readonly property var home: Shell.home
    readonly property var devices: home ? home.devices : null
    readonly property int count: devices ? devices.count : 0
    readonly property string selectedId: home ? home.selectedPeerId : ""
    readonly property int selectedRow: devices && selectedId ? devices.rowOf(selectedId) : -1
    readonly property string selectedName: {
        if (selectedRow < 0 || !devices)
            return ""
        return devices.data(devices.index(selectedRow, 0), Qt.DisplayRole) || ""
    }
    readonly property bool testing: home !== null && home.testingPeerId.length > 0

    RowLayout {
        Layout.fillWidth: true
        spacing: 2
        Text {
            Layout.fillWidth: true
            objectName: "deviceListTitle"
            text: root.count === 0 ? Texts.get("devicesTitle")
                : root.selectedRow < 0 ? Texts.get("selectADevice") : root.selectedName
            font.pixelSize: 16
            font.weight: Font.Bold
            color: Theme.text
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignLeft
        }
        ToolButton {
            Accessible.onPressAction: clicked()
            font.capitalization: Font.MixedCase
            objectName: "testButton"
            text: Texts.get("actionTest")
            icon.source: "qrc:/assets/icons/network_check.svg"
            icon.width: 18; icon.height: 18
            enabled: root.selectedRow >= 0 && !root.testing
            Accessible.name: text
            onClicked: root.home.testPeer(root.selectedId)
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            FocusRing {}
        }
        ToolButton {
            Accessible.onPressAction: clicked()
            font.capitalization: Font.MixedCase
            objectName: "deleteButton"
            text: Texts.get("actionDelete")
            icon.source: "qrc:/assets/icons/delete.svg"
            icon.width: 18; icon.height: 18
            enabled: root.selectedRow >= 0
            Accessible.name: text
            onClicked: root.home.removePeer(root.selectedId)
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            FocusRing {}
        }
    }

    Text {
        Layout.fillWidth: true
        visible: root.count === 0
        text: Texts.get("noDevicesYet")
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        // Out of the tree while hidden, so it is not read beside what replaced it.
        Accessible.ignored: !visible
        color: Theme.grey
        font.pixelSize: 13
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignLeft
    }

    Repeater {
        model: root.devices
        delegate: ItemDelegate {
            id: row
            Accessible.onPressAction: clicked()
            required property string deviceId
            required property string deviceName
            required property string platform
            required property bool selected
            required property bool testing
            Layout.fillWidth: true
            implicitHeight: 64
            padding: 10
            Accessible.name: deviceName
            // The line under the name, read after it.
            Accessible.description: Texts.get(testing ? "testingConnection" : "peerPinnedReady")
            Accessible.role: Accessible.ListItem
            Accessible.selected: selected
            background: Rectangle {
                radius: 14
                color: row.selected ? Theme.paleBlue : Theme.card
                border.width: row.visualFocus ? 2 : (row.selected ? 1 : 0)
                border.color: Theme.brand
            }
            contentItem: RowLayout {
                spacing: 12
                PlatformIcon { platform: row.platform; size: 40 }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        Layout.fillWidth: true
                        text: row.deviceName
                        font.pixelSize: 14
                        font.weight: Font.Bold
                        color: Theme.text
                        elide: Text.ElideRight
                        horizontalAlignment: Text.AlignLeft
                    }
                    Text {
                        Layout.fillWidth: true
                        text: Texts.get(row.testing ? "testingConnection" : "peerPinnedReady")
                        font.pixelSize: 12
                        color: Theme.grey
                        elide: Text.ElideRight
                        horizontalAlignment: Text.AlignLeft
                    }
                }
                Icon {
                    visible: row.selected
                    iconName: "check"
                    size: 22
                    color: Theme.brand
                }
            }
            onClicked: root.home.selectPeer(deviceId)
        }
    }

    ToolButton {
Accessible.onPressAction: clicked()

        font.capitalization: Font.MixedCase
        objectName: "connectTwoButton"
        text: Texts.get("pairTitle")
        icon.source: "qrc:/assets/icons/link.svg"
        icon.width: 18; icon.height: 18
        enabled: root.count >= 2
        Accessible.name: text
        onClicked: pairDialog.open()
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        FocusRing {}
    }

    ConnectPairDialog {
        id: pairDialog
        objectName: "connectPairDialog"
        onChosen: (first, second) => root.home.connectPair(first, second)
    }
}
