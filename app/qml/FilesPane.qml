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

    FolderBrowserPane {
        anchors.fill: parent
        anchors.topMargin: root.desk ? 0 : 8
        visible: root.browsing
    }

    ColumnLayout {
        visible: !root.browsing
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8
        Text {
            visible: !root.desk
            text: Texts.get("navSend")
            font.pixelSize: 18
            font.weight: Font.Black
            color: Theme.text
            horizontalAlignment: Text.AlignLeft
        }
        SendQueueList {
            id: list
            Layout.fillWidth: true
            Layout.fillHeight: true
            fill: true
            visible: root.home !== null && root.home.outgoingCount > 0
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
