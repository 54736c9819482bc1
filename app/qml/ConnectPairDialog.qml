import QtQuick
import Trovane.App
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// Pick two paired devices to hand each other's details to.
AppDialog {
    id: root
    signal chosen(string firstId, string secondId)
    property var picked: []
    readonly property var devices: Shell.home ? Shell.home.devices : null

    width: Math.min(parent ? parent.width - 32 : 420, 460)
    title: Texts.get("pairTitle")
    onAboutToShow: picked = []
    // The keyboard starts on the first device, or on Cancel when none is listed.
    onOpened: focusFirst(list.count > 0 ? list.itemAtIndex(0) : cancelButton)

    function toggle(deviceId, on) {
        const next = picked.filter(id => id !== deviceId)
        if (on && picked.length < 2)
            next.push(deviceId)
        picked = next
    }
    function connectChosen() {
        if (picked.length !== 2 || !devices)
            return
        // In directory order, whatever order they were ticked in.
        const ordered = picked.slice().sort((a, b) => devices.rowOf(a) - devices.rowOf(b))
        close()
        chosen(ordered[0], ordered[1])
    }

    contentItem: ColumnLayout {
        spacing: 10
        Label {
            Layout.fillWidth: true
            text: Texts.get("pairBody")
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
        }
        ListView {
            id: list
            Layout.fillWidth: true
            implicitHeight: Math.min(contentHeight, 260)
            clip: true
            model: root.devices
            ScrollBar.vertical: ScrollBar {}
            delegate: CheckDelegate {
                id: check
                required property string deviceId
                required property string deviceName
                required property string host
                required property string fingerprintPrefix
                width: ListView.view.width
                checked: root.picked.indexOf(deviceId) >= 0
                Accessible.name: deviceName
                // Each device is a stop of Tab (a list's rows are not, by default).
                focusPolicy: Qt.StrongFocus
                // Enter ticks as Space does (a press from the keyboard, so toggled follows).
                Keys.onReturnPressed: { check.toggle(); check.toggled() }
                Keys.onEnterPressed: { check.toggle(); check.toggled() }
                FocusRing {}
                onToggled: {
                    root.toggle(deviceId, checked)
                    checked = Qt.binding(() => root.picked.indexOf(deviceId) >= 0)
                }
                contentItem: ColumnLayout {
                    spacing: 0
                    Text {
                        Layout.fillWidth: true
                        Layout.rightMargin: check.indicator.width + 8
                        text: check.deviceName
                        font.bold: true
                        color: Theme.text
                        elide: Text.ElideRight
                        horizontalAlignment: Text.AlignLeft
                    }
                    Text {
                        Layout.fillWidth: true
                        Layout.rightMargin: check.indicator.width + 8
                        text: Texts.get("pairDeviceLine", { host: "\u2066" + check.host + "\u2069", fingerprint: check.fingerprintPrefix })
                        font.pixelSize: 12
                        color: Theme.grey
                        elide: Text.ElideRight
                        horizontalAlignment: Text.AlignLeft
                    }
                }
            }
        }
    }

    footer: DialogFooter {
        TextButton {
            id: cancelButton
            text: Texts.get("actionCancel")
            onClicked: root.close()
        }
        PaneButton {
            objectName: "connectButton"
            primary: true
            enabled: root.picked.length === 2
            text: Texts.get("actionConnect")
            onClicked: root.connectChosen()
        }
    }
}
