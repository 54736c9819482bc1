import QtQuick
import Trovane.App
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// Under My Files: add files, add a folder, and send the queue (at least twice as wide).
Rectangle {
    id: root
    property bool desk: false
    readonly property var home: Shell.home
    readonly property int count: home ? home.queuedCount : 0
    readonly property real totalBytes: home ? home.queuedBytes : 0

    // Where My Files browses the home folder, the queue is listed here, above the buttons.
    readonly property bool listsQueue: home !== null && home.folderBrowser !== null && home.outgoingCount > 0
    implicitHeight: column.implicitHeight + 20
    color: "white"
    Rectangle { width: parent.width; height: 1; color: Theme.hairline }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 10
        spacing: 8
        // Built only while it shows: hidden, its buttons would stay in the screen
        // reader's tree.
        Loader {
            Layout.fillWidth: true
            active: root.listsQueue
            visible: active
            sourceComponent: SendQueueList {}
        }
        // The three buttons on one line where Send keeps room for its words; else
        // Send takes a line of its own under the two pickers. It is one button
        // either way (a screen reader and the keyboard meet it once), placed in
        // the slot of the line it goes on.
        RowLayout {
            id: buttons
            Layout.fillWidth: true
            spacing: 8
            readonly property bool oneLine: pickFiles.implicitWidth + pickFolder.implicitWidth + sendWords.width
                                            + 70 + 2 * spacing <= width
            TextMetrics {
                id: sendWords
                font.pixelSize: 14
                font.weight: Font.ExtraBold
                text: Texts.get("sendFilesActionNoSize", { count: Math.max(1, root.count) })
            }
            PaneButton {
                id: pickFiles
                // A quarter of the bar, or what its words need on a narrow one;
                // half of it above Send on a line of its own.
                Layout.fillWidth: !buttons.oneLine
                Layout.preferredWidth: buttons.oneLine
                                       ? Math.max(implicitWidth, (buttons.width - 2 * buttons.spacing) / 4)
                                       : implicitWidth
                iconName: "folder_open"
                text: Texts.get(root.desk ? "actionSelectFiles" : "actionFiles")
                onClicked: root.home && root.home.pickFiles()
            }
            PaneButton {
                id: pickFolder
                Layout.fillWidth: !buttons.oneLine
                Layout.preferredWidth: pickFiles.Layout.preferredWidth
                iconName: "folder_new"
                text: Texts.get(root.desk ? "actionSelectFolder" : "actionFolder")
                onClicked: root.home && root.home.pickFolder()
            }
            Item {
                id: sameLine
                visible: buttons.oneLine
                Layout.fillWidth: true
                implicitHeight: send.implicitHeight
            }
        }
        Item {
            id: ownLine
            visible: !buttons.oneLine
            Layout.fillWidth: true
            implicitHeight: send.implicitHeight
        }
        PaneButton {
            id: send
            parent: buttons.oneLine ? sameLine : ownLine
            anchors.fill: parent
            objectName: "sendBarButton"
            primary: true
            iconName: "send"
            enabled: root.count > 0
            readonly property string sizeText: root.totalBytes >= 1 ? Texts.bytes(root.totalBytes) : ""
            text: root.count === 0 ? Texts.get("actionSend")
                : sizeText ? Texts.get("sendFilesAction", { count: root.count, size: sizeText })
                : Texts.get("sendFilesActionNoSize", { count: root.count })
            // Too wide for one line: the count on one line, the size smaller below it.
            twoLines: root.count > 0 && oneLine.width > send.availableWidth - 30
            firstLine: Texts.get("sendFilesActionNoSize", { count: root.count })
            secondLine: sizeText ? "(" + sizeText + ")" : ""
            onClicked: root.home && root.home.openChooseDevice()
            TextMetrics {
                id: oneLine
                font.pixelSize: 14
                font.weight: Font.ExtraBold
                text: send.text
            }
        }
    }
}
