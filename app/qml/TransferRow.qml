import QtQuick
import Trovane.App
import QtQuick.Controls
import QtQuick.Layouts

// One transfer: its state badge, title, progress or outcome, and what can be done.
Rectangle {
    id: root
    required property string rowId
    required property string rowTitle
    required property string message
    required property int status          // 0 queued, 1 transferring, 2 complete, 3 failed
    required property real progress
    required property bool retrying
    required property bool hideFileTotal
    required property var progressLines   // [{fraction, text}]
    signal resume()
    signal remove()

    readonly property bool transferring: status === 1
    readonly property bool failed: status === 3
    readonly property bool complete: status === 2

    implicitHeight: content.implicitHeight + 20
    radius: 12
    color: "white"
    border.color: Theme.hairline
    Accessible.role: Accessible.ListItem
    Accessible.name: rowTitle + ", " + (transferring ? Texts.get("progressPercent", { percent: String(Math.round(progress * 100)) }) : message)

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 10
        spacing: 10
        Rectangle {
            Layout.alignment: Qt.AlignTop
            implicitWidth: 32
            implicitHeight: 32
            radius: 16
            color: root.failed ? "#FDE8E8" : root.complete ? "#E3F6EC" : Theme.paleBlue
            Icon {
                anchors.centerIn: parent
                size: 18
                iconName: root.failed ? "error" : root.complete ? "check" : "upload"
                color: root.failed ? Theme.danger : root.complete ? Theme.success : Theme.brand
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            MiddleEllipsisText {
                Layout.fillWidth: true
                fullText: root.rowTitle
                color: Theme.text
                horizontalAlignment: Text.AlignLeft
            }
            Text {
                Layout.fillWidth: true
                visible: !root.transferring
                text: root.message
                font.pixelSize: 12
                color: root.failed ? Theme.danger : Theme.grey
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
            }
            Repeater {
                model: root.transferring ? root.progressLines : []
                delegate: ColumnLayout {
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: 2
                    ProgressBar {
                        Layout.fillWidth: true
                        value: modelData.fraction
                        Accessible.name: modelData.text
                    }
                    Text {
                        Layout.fillWidth: true
                        text: modelData.text
                        font.pixelSize: 11
                        color: Theme.grey
                        elide: Text.ElideRight
                        horizontalAlignment: Text.AlignLeft
                    }
                }
            }
            Text {
                visible: root.transferring && root.retrying
                text: "Trying again…"
                font.pixelSize: 12
                font.italic: true
                color: Theme.brand
                horizontalAlignment: Text.AlignLeft
            }
        }
        Text {
            Layout.alignment: Qt.AlignTop
            visible: root.transferring && !root.hideFileTotal
            text: Texts.get("progressPercent", { percent: String(Math.round(root.progress * 100)) })
            font.pixelSize: 13
            font.bold: true
            color: Theme.brand
        }
        Button {
            Layout.alignment: Qt.AlignTop
            visible: root.failed
            flat: true
            text: Texts.get("actionResume")
            Accessible.name: text
            onClicked: root.resume()
        }
        CompactActionButton {
            Layout.alignment: Qt.AlignTop
            visible: root.failed || root.complete
            iconName: "close"
            tip: Texts.get("removeFromList")
            onClicked: root.remove()
        }
    }
}
