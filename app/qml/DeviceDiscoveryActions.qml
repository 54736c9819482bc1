import QtQuick
import Trovane.App
import QtQuick.Controls
import QtQuick.Layouts

// How to reach another device: scan its code, find it nearby over Bluetooth or on this
// network, or show this device's code.
ColumnLayout {
    id: root
    spacing: 8
    readonly property var home: Shell.home

    Text {
        Layout.fillWidth: true
        text: Texts.get("deviceActionHelp")
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        color: Theme.grey
        font.pixelSize: 13
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignLeft
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        Repeater {
            model: [
                { icon: "qr_scan", label: Texts.get("deviceScanText"), tip: Texts.get("scanTitle"), name: "scan" },
                { icon: "bluetooth_search", label: Texts.get("deviceNearbyText"), tip: Texts.get("deviceNearbyTooltip"),
                  name: "nearby" },
                { icon: "network", label: Texts.get("deviceNetworkText"), tip: Texts.get("deviceNetworkTooltip"),
                  name: "network" },
                // "QR" reads the same in every language.
                { icon: "qr", label: "QR", tip: Texts.get("showReceiveCode"), name: "qr" }
            ]
            delegate: AbstractButton {
                id: action
                Accessible.onPressAction: clicked()
                required property var modelData
                objectName: "discovery-" + modelData.name
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                implicitHeight: 64
                text: modelData.label
                focusPolicy: Qt.StrongFocus
                Accessible.role: Accessible.Button
                Accessible.name: modelData.tip
                // The word on the button, read after what it does.
                Accessible.description: modelData.label
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                ToolTip.visible: hovered
                ToolTip.text: modelData.tip
                ToolTip.delay: 600
                background: Rectangle {
                    radius: 12
                    color: action.down ? "#D8E2FF" : Theme.paleBlue
                }
                FocusRing { anchors.margins: 0; radius: 12 }
                contentItem: Column {
                    spacing: 4
                    topPadding: 8
                    Icon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        iconName: action.modelData.icon
                        size: 22
                        color: Theme.brand
                    }
                    Text {
                        width: parent.width
                        text: action.text
                        font.pixelSize: 12
                        font.weight: Font.Bold
                        color: Theme.text
                        elide: Text.ElideRight
                        horizontalAlignment: Text.AlignHCenter
                    }
                }
                onClicked: {
                    if (!root.home)
                        return
                    if (modelData.name === "scan")
                        root.home.scan()
                    else if (modelData.name === "nearby")
                        root.home.scanBle()
                    else if (modelData.name === "network")
                        root.home.scanNetwork()
                    else
                        root.home.showReceive()
                }
            }
        }
    }
}
