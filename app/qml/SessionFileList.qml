import QtQuick
import Trovane.App
import QtQuick.Controls
import QtQuick.Layouts

// The files of one received session under its row: name, then bytes held of its size.
ListView {
    id: root
    property string rowId
    readonly property var home: Shell.home
    implicitHeight: Math.min(contentHeight, 240)
    clip: true
    interactive: contentHeight > height
    model: root.home && root.rowId ? root.home.sessionFiles(root.rowId) : null
    Accessible.role: Accessible.List
    Accessible.name: Texts.get("transferShowFiles")
    ScrollBar.vertical: ScrollBar {}
    delegate: RowLayout {
        required property string name
        required property real totalBytes
        required property real received
        required property bool done
        width: ListView.view.width
        height: 22
        spacing: 8
        Accessible.role: Accessible.ListItem
        Accessible.name: name
        Icon {
            size: 14
            iconName: done ? "check" : "file"
            color: done ? Theme.success : Theme.grey
        }
        MiddleEllipsisText {
            Layout.fillWidth: true
            fullText: name
            font.pixelSize: 12
            font.bold: false
            color: Theme.text
            horizontalAlignment: Text.AlignLeft
        }
        Text {
            text: done ? Texts.bytes(totalBytes) : Texts.bytes(received) + " / " + Texts.bytes(totalBytes)
            font.pixelSize: 11
            color: Theme.grey
        }
    }
}
