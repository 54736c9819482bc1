import QtQuick
import Trovane.App
import QtQuick.Layouts

// Whether this device accepts files, and under which name.
RowLayout {
    readonly property bool on: Shell.home !== null && Shell.home.receivingEnabled && !Shell.home.identityFailed
    spacing: 6
    Rectangle {
        implicitWidth: 8
        implicitHeight: 8
        radius: 4
        color: parent.on ? Theme.success : Theme.grey
    }
    Column {
        Layout.fillWidth: true
        Text {
            width: parent.width
            text: Texts.get(parent.parent.on ? "receivingOn" : "receivingOff")
            font.pixelSize: 12
            font.bold: true
            color: Theme.text
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignLeft
        }
        Text {
            width: parent.width
            visible: text.length > 0
            text: Shell.home ? Shell.home.deviceName : ""
            font.pixelSize: 11
            color: Theme.grey
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignLeft
        }
    }
}
