import QtQuick
import Trovane.App
import QtQuick.Controls
import QtQuick.Layouts

// One transfer: its state badge, title, progress or outcome, and what can be done.
Rectangle {
    id: root
    // "id" cannot be a property name in QML; the row id comes through the model.
    required property var model
    readonly property string rowId: model.id
    required property string title
    required property string message
    required property string status       // queued, transferring, complete, failed
    required property real progress
    required property int percent
    required property bool retrying
    required property bool hideFileTotal
    required property var progressLines   // [{fraction, text}]
    required property var syncProgress    // a running Sync's {transferred, fileCount, speed, status, paused}
    required property string speedLabel   // the speed, then the time left once known
    required property bool preparing      // the files are hashed before the first byte leaves
    required property bool canResume
    required property bool canRemove
    required property bool hasFiles       // a received session of several files
    required property bool canCancel      // a send or a reception in flight (a Sync row pauses instead)
    // Its files listed under it; a recycled row starts folded.
    property bool expanded: false
    ListView.onReused: expanded = false
    signal resume()
    signal remove()
    signal cancel()

    readonly property bool transferring: status === "transferring"
    readonly property bool failed: status === "failed"
    readonly property bool complete: status === "complete"
    readonly property bool syncView: transferring && hideFileTotal
    readonly property bool syncPaused: syncView && syncProgress.paused === true

    implicitHeight: content.implicitHeight + 20
    radius: 12
    color: "white"
    border.color: Theme.hairline
    Accessible.role: Accessible.ListItem
    Accessible.name: title + ", " + (transferring ? Texts.get("progressPercent", { percent: String(percent) }) : message)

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
                iconName: root.failed ? "error" : root.complete ? "check" : root.syncPaused ? "pause" : "upload"
                color: root.failed ? Theme.danger : root.complete ? Theme.success : Theme.brand
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            MiddleEllipsisText {
                Layout.fillWidth: true
                fullText: root.title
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
            // A running Sync: what it moved, where it stands, and what it does now.
            ColumnLayout {
                Layout.fillWidth: true
                visible: root.syncView
                spacing: 2
                Text {
                    Layout.fillWidth: true
                    text: root.syncView ? root.syncProgress.transferred : ""
                    font.pixelSize: 12
                    color: Theme.text
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignLeft
                }
                // The count, and beside it the speed with the time left; under it
                // when the two do not fit side by side (a side column, German).
                GridLayout {
                    id: countLine
                    Layout.fillWidth: true
                    columns: fileCountText.implicitWidth + speedText.implicitWidth + columnSpacing > width ? 1 : 2
                    rowSpacing: 0
                    Text {
                        id: fileCountText
                        Layout.fillWidth: true
                        text: root.syncView ? root.syncProgress.fileCount : ""
                        font.pixelSize: 12
                        font.weight: Font.Bold
                        color: Theme.brand
                        elide: Text.ElideRight
                        horizontalAlignment: Text.AlignLeft
                    }
                    Text {
                        id: speedText
                        objectName: "syncSpeedLine"
                        Layout.maximumWidth: countLine.width
                        elide: Text.ElideRight
                        text: root.syncView ? root.syncProgress.speed : ""
                        font.pixelSize: 11
                        font.weight: root.syncPaused ? Font.Bold : Font.Normal
                        color: root.syncPaused ? Theme.brand : Theme.grey
                    }
                }
                Text {
                    objectName: "syncStatusLine"
                    Layout.fillWidth: true
                    text: root.syncView ? root.syncProgress.status : ""
                    font.pixelSize: 11
                    color: Theme.grey
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignLeft
                }
            }
            Repeater {
                model: root.transferring && !root.hideFileTotal ? root.progressLines : []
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
                objectName: "speedLine"
                Layout.fillWidth: true
                visible: root.transferring && !root.hideFileTotal && !root.preparing
                text: root.speedLabel
                font.pixelSize: 11
                color: Theme.grey
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
            }
            Text {
                visible: root.transferring && root.retrying
                text: Texts.get("transferTryingAgain")
                font.pixelSize: 12
                font.italic: true
                color: Theme.brand
                horizontalAlignment: Text.AlignLeft
            }
            SessionFileList {
                Layout.fillWidth: true
                visible: root.expanded
                rowId: root.expanded ? root.rowId : ""
            }
        }
        CompactActionButton {
            objectName: "transferFilesToggle"
            Layout.alignment: Qt.AlignTop
            visible: root.hasFiles
            iconName: "chevron"
            icon.color: Theme.grey
            rotation: root.expanded ? 90 : (Texts.rightToLeft ? 180 : 0)
            tip: Texts.get(root.expanded ? "transferHideFiles" : "transferShowFiles")
            onClicked: root.expanded = !root.expanded
        }
        Text {
            Layout.alignment: Qt.AlignTop
            visible: root.transferring && !root.hideFileTotal && !root.preparing
            text: Texts.get("progressPercent", { percent: String(root.percent) })
            font.pixelSize: 13
            font.bold: true
            color: Theme.brand
        }
        Button {
            Accessible.onPressAction: clicked()
            Layout.alignment: Qt.AlignTop
            visible: root.canResume
            flat: true
            text: Texts.get("actionResume")
            Accessible.name: text
            onClicked: root.resume()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            FocusRing {}
        }
        CompactActionButton {
            objectName: "transferCancel"
            Layout.alignment: Qt.AlignTop
            visible: root.canCancel
            iconName: "close"
            tip: Texts.get("actionCancel")
            onClicked: root.cancel()
        }
        CompactActionButton {
            Layout.alignment: Qt.AlignTop
            visible: root.canRemove
            iconName: "close"
            tip: Texts.get("removeFromList")
            onClicked: root.remove()
        }
    }
}
