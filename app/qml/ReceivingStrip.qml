import QtQuick
import Trovane.App
import QtQuick.Controls
import QtQuick.Layouts

// Receiving on or off, why, and the switch that changes it.
Rectangle {
    id: root
    readonly property var home: Shell.home
    readonly property bool live: home !== null && home.receivingLive
    readonly property bool failed: home !== null && home.identityFailed
    // A port taken on this computer is no other device's doing.
    readonly property bool portTaken: failed && home.receivingPortTaken
    implicitHeight: row.implicitHeight + 24
    radius: 14
    color: Theme.card

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12
        // On: a glowing red dot, as a recording light; off: an empty grey ring.
        Item {
            implicitWidth: 20
            implicitHeight: 20
            Accessible.ignored: true
            Rectangle {
                anchors.centerIn: parent
                visible: root.live
                width: 20; height: 20; radius: 10
                color: "#33E53935"
            }
            Rectangle {
                anchors.centerIn: parent
                width: root.live ? 12 : 16
                height: width
                radius: width / 2
                color: root.live ? "#E53935" : "transparent"
                border.width: root.live ? 0 : 2
                border.color: Theme.grey
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                Layout.fillWidth: true
                text: Texts.get(root.live ? "receivingOn" : "receivingOff")
                font.pixelSize: 15
                font.weight: Font.Bold
                color: Theme.text
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
            }
            Text {
                Layout.fillWidth: true
                text: root.portTaken ? Texts.get("receivingUnavailablePortTaken")
                    : root.failed ? Texts.get("receivingUnavailable")
                    : root.live ? Texts.get("receiveCodeScan") : Texts.get("receiveCodeOff")
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                font.pixelSize: 12
                color: Theme.grey
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
            }
        }
        Switch {
            id: toggle
            objectName: "receivingSwitch"
            // Drawn here: the style's knob is a shadow layer the software renderer drops.
            indicator: Rectangle {
                implicitWidth: 44
                implicitHeight: 24
                x: toggle.leftPadding + (toggle.availableWidth - width) / 2
                y: toggle.topPadding + (toggle.availableHeight - height) / 2
                radius: 12
                color: toggle.checked ? Theme.brand : "#C5CAD6"
                FocusRing {
                    control: toggle
                    anchors.margins: -3
                    radius: 15
                }
                Rectangle {
                    width: 18
                    height: 18
                    radius: 9
                    y: 3
                    x: toggle.checked !== toggle.mirrored ? parent.width - width - 3 : 3
                    color: "white"
                    Behavior on x { enabled: !Shell.reducedMotion; NumberAnimation { duration: 120 } }
                }
            }
            checked: root.live
            Accessible.name: Texts.get(root.live ? "receivingOn" : "receivingOff")
            // The state decides; the switch only asks for the change.
            onToggled: {
                checked = Qt.binding(() => root.live)
                if (root.home)
                    root.home.toggleReceiving()
            }
        }
    }
}
