import QtQuick
import Trovane.App
import QtQuick.Controls

// The bottom notice: one line at a time, each for four seconds, later ones queued.
Item {
    id: root
    property var pending: []
    anchors.fill: parent

    function show(text) {
        pending.push(text)
        if (!bar.visible)
            next()
    }
    function next() {
        if (pending.length === 0) {
            bar.visible = false
            return
        }
        label.text = pending.shift()
        bar.visible = true
        timer.restart()
    }

    Connections {
        target: Shell.port
        function onNoticeShown(text) { root.show(text) }
    }

    Timer { id: timer; interval: 4000; onTriggered: root.next() }

    Rectangle {
        id: bar
        visible: false
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        // Above the send bar and the phone's tabs, which it must not hide.
        anchors.bottomMargin: Shell.layout.desktop ? 84 : 150
        width: Math.min(parent.width - 32, Math.max(label.implicitWidth + 48, 320))
        height: label.implicitHeight + 28
        radius: 6
        color: "#323846"
        Accessible.role: Accessible.AlertMessage
        Accessible.name: label.text
        Label {
            id: label
            anchors.fill: parent
            anchors.margins: 14
            anchors.leftMargin: 24
            anchors.rightMargin: 24
            color: "white"
            wrapMode: Text.Wrap
            verticalAlignment: Text.AlignVCenter
            horizontalAlignment: Text.AlignLeft
        }
    }
}
