import QtQuick
import Trovane.App
import QtQuick.Controls
import QtQuick.Layouts

// My Files: the home folder's browser on a computer; elsewhere what is queued for
// sending, or how to queue something.
Item {
    id: root
    property bool desk: false
    readonly property var home: Shell.home
    readonly property var queue: home ? home.pickedFiles : null
    readonly property bool browsing: home !== null && home.folderBrowser !== null

    // Built only while there is a folder to browse: hidden, its controls would still
    // be in the screen reader's tree.
    Loader {
        anchors.fill: parent
        anchors.topMargin: root.desk ? 0 : 8
        active: root.browsing
        visible: active
        sourceComponent: FolderBrowserPane {}
    }

    // Without a folder to browse: the queue, or how to queue something. Built only
    // then, for the same reason.
    Loader {
        anchors.fill: parent
        anchors.margins: 12
        active: !root.browsing
        visible: active
        sourceComponent: ColumnLayout {
            spacing: 8
            Text {
                visible: !root.desk
                text: Texts.get("navSend")
                font.pixelSize: 18
                font.weight: Font.Black
                color: Theme.text
                horizontalAlignment: Text.AlignLeft
            }
            // Built only while there is a queue, like the panes above.
            Loader {
                id: list
                Layout.fillWidth: true
                Layout.fillHeight: true
                active: root.home !== null && root.home.outgoingCount > 0
                visible: active
                sourceComponent: SendQueueList { fill: true }
            }
            MediaNotice {
                Layout.fillWidth: true
                Layout.fillHeight: true
                visible: !list.visible
                iconName: "desktop"
                title: Texts.get("photoUnavailableTitle")
                message: Texts.get(root.desk ? "photoUnavailableDesk" : "photoUnavailableMessage")
                actionLabel: Texts.get(root.desk ? "actionSelectFiles" : "actionFiles")
                onAction: root.home && root.home.pickFiles()
            }
        }
    }
}
