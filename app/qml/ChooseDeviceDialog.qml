import QtQuick
import Trovane.App
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// Where the queued files go: the paired device to send to, or how to find one.
AppDialog {
    id: root
    readonly property var home: Shell.home
    readonly property var devices: home ? home.devices : null
    // The copies this dialog shows, re-read every 2 seconds and after each scan.
    property int deviceCount: 0
    property int fileCount: 0
    property real fileBytes: 0
    property string chosenId: ""
    // Bumped by every re-read, so rows that moved are found again.
    property int revision: 0
    property alias refreshTimer: refresh

    width: Math.min((parent ? parent.width : 460) - 16, 460)
    height: Math.min(implicitHeight, (parent ? parent.height : 600) - 32)
    title: Texts.get("sendToDevice")
    closable: true
    onAboutToShow: {
        reread()
        chosenId = defaultId()
    }
    onOpened: focusFirst(sendButton.enabled ? sendButton : root.closeIconButton)

    function defaultId() {
        if (!devices || devices.count === 0)
            return ""
        const last = home.lastSendDeviceId
        return last && devices.rowOf(last) >= 0 ? last : devices.deviceIdAt(0)
    }
    function reread() {
        revision++
        deviceCount = devices ? devices.count : 0
        fileCount = home ? home.queuedCount : 0
        fileBytes = home ? home.queuedBytes : 0
        if (!chosenId || !devices || devices.rowOf(chosenId) < 0)
            chosenId = defaultId()
    }
    function rowOfChosen() {
        return revision >= 0 && devices && chosenId ? devices.rowOf(chosenId) : -1
    }
    function scanThenRefresh(network) {
        if (!home)
            return
        if (network)
            home.scanNetwork()
        else
            home.scanBle()
        reread()
    }
    function sendChosen() {
        // A device removed meanwhile: nothing is sent; the next refresh picks another.
        if (chosenId && home && home.sendTo(chosenId))
            close()
    }

    Timer {
        id: refresh
        interval: 2000
        repeat: true
        running: root.visible
        onTriggered: root.reread()
    }
    Connections {
        // A scan that paired a device shows it without waiting for the next tick.
        target: root.devices
        function onCountChanged() { if (root.visible) root.reread() }
    }

    contentItem: Flickable {
        implicitHeight: body.implicitHeight
        contentHeight: body.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        ColumnLayout {
            id: body
            width: parent.width
            spacing: 12
            Label {
                objectName: "chooseSummary"
                Layout.fillWidth: true
                text: root.fileCount > 0
                    ? Texts.get("sendSummary", { count: root.fileCount, size: Texts.bytes(root.fileBytes) })
                    : Texts.get("sendNoFiles")
                color: Theme.grey
                horizontalAlignment: Text.AlignLeft
            }
            // Devices to choose from.
            Label {
                visible: root.deviceCount > 0
                text: Texts.get("sendDeviceLabel")
                font.pixelSize: 12
                color: Theme.grey
                horizontalAlignment: Text.AlignLeft
            }
            ChoiceBox {
                id: picker
                objectName: "devicePicker"
                visible: root.deviceCount > 0
                Layout.fillWidth: true
                model: root.devices
                textRole: "deviceName"
                valueRole: "deviceId"
                currentIndex: root.rowOfChosen()
                Accessible.name: Texts.get("sendDeviceLabel")
                onActivated: index => {
                    root.chosenId = root.devices.deviceIdAt(index)
                    root.home.rememberLastDevice(root.chosenId)
                    // The control set its index itself; the choice leads again.
                    currentIndex = Qt.binding(() => root.rowOfChosen())
                }
                Keys.onReturnPressed: root.sendChosen()
                Keys.onEnterPressed: root.sendChosen()
                delegate: ItemDelegate {
                    id: option
                    Accessible.onPressAction: clicked()
                    required property int index
                    required property string deviceName
                    required property string platform
                    width: ListView.view.width
                    text: deviceName
                    Accessible.name: deviceName
                    highlighted: picker.highlightedIndex === index
                    contentItem: RowLayout {
                        spacing: 10
                        PlatformIcon { platform: option.platform; size: 28 }
                        Text {
                            Layout.fillWidth: true
                            text: option.deviceName
                            color: Theme.text
                            elide: Text.ElideRight
                            horizontalAlignment: Text.AlignLeft
                        }
                    }
                }
            }
            Flow {
                visible: root.deviceCount > 0
                Layout.fillWidth: true
                spacing: 4
                TextButton {
                    text: Texts.get("sendFindNearby")
                    icon.source: "qrc:/assets/icons/bluetooth_search.svg"
                    icon.width: 18; icon.height: 18
                    onClicked: root.scanThenRefresh(false)
                }
                TextButton {
                    text: Texts.get("actionScanNetwork")
                    icon.source: "qrc:/assets/icons/network.svg"
                    icon.width: 18; icon.height: 18
                    onClicked: root.scanThenRefresh(true)
                }
            }
            // No device yet: how to find one.
            Rectangle {
                objectName: "noDevicesPanel"
                visible: root.deviceCount === 0
                Layout.fillWidth: true
                implicitHeight: empty.implicitHeight + 32
                radius: 14
                color: Theme.background
                border.color: Theme.hairline
                ColumnLayout {
                    id: empty
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 10
                    Icon { Layout.alignment: Qt.AlignHCenter; iconName: "bluetooth_search"; size: 36; color: Theme.brand }
                    Label {
                        Layout.fillWidth: true
                        text: Texts.get("sendNoDevices")
                        font.pixelSize: 16
                        font.weight: Font.Bold
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                    }
                    Label {
                        Layout.fillWidth: true
                        text: Texts.get("sendPopupHint")
                        color: Theme.grey
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                    }
                    PaneButton {
                        Layout.fillWidth: true
                        primary: true
                        text: Texts.get("sendFindNearby")
                        iconName: "bluetooth_search"
                        onClicked: root.scanThenRefresh(false)
                    }
                    TextButton {
                        Layout.fillWidth: true
                        text: Texts.get("networkShort")
                        icon.source: "qrc:/assets/icons/network.svg"
                        icon.width: 18; icon.height: 18
                        background: Rectangle {
                            radius: 4
                            color: "transparent"
                            border.color: Theme.brand
                            border.width: 1
                        }
                        onClicked: root.scanThenRefresh(true)
                    }
                }
            }
            AnyDeviceNote {
                visible: root.deviceCount === 0
                Layout.fillWidth: true
                card: false
            }
        }
    }

    footer: DialogFooter {
        TextButton {
            text: Texts.get("actionCancel")
            onClicked: root.close()
        }
        PaneButton {
            id: sendButton
            objectName: "sendButton"
            primary: true
            enabled: root.chosenId.length > 0
            text: Texts.get("actionSend")
            onClicked: root.sendChosen()
        }
    }
}
