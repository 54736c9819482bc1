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
            ListView {
                id: list
                Layout.fillWidth: true
                Layout.fillHeight: true
                visible: root.home !== null && root.home.queuedCount > 0
                clip: true
                model: root.queue
                spacing: 4
                keyNavigationEnabled: true
                activeFocusOnTab: true
                Accessible.role: Accessible.List
                Accessible.name: Texts.get("navSend")
                ScrollBar.vertical: ScrollBar {}
                delegate: Rectangle {
                    required property var model
                    required property string name
                    required property real size
                    required property bool outgoing
                    required property int index
                    // Received files selected elsewhere share the list; only the queue shows here.
                    visible: outgoing
                    width: ListView.view.width
                    height: outgoing ? 52 : 0
                    radius: 10
                    color: ListView.isCurrentItem && list.activeFocus ? Theme.paleBlue : "white"
                    Accessible.role: Accessible.ListItem
                    Accessible.name: name
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 12
                        anchors.rightMargin: 4
                        spacing: 10
                        Rectangle {
                            implicitWidth: 34
                            implicitHeight: 34
                            radius: 8
                            color: Theme.paleBlue
                            Icon { anchors.centerIn: parent; iconName: "file"; size: 20; color: Theme.brand }
                        }
                        MiddleEllipsisText {
                            Layout.fillWidth: true
                            fullText: name
                            color: Theme.text
                            horizontalAlignment: Text.AlignLeft
                        }
                        Text {
                            text: Texts.bytes(size)
                            color: Theme.grey
                            font.pixelSize: 12
                        }
                        CompactActionButton {
                            iconName: "close"
                            tip: Texts.get("removeFromList")
                            onClicked: root.home.removeQueued(model.id)
                        }
                    }
                }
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
