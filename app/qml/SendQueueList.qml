import QtQuick
import Trovane.App
import QtQuick.Controls
import QtQuick.Layouts

// The files queued for sending: each with its size and, when its send did not
// arrive, a mark; each can be removed, all cleared, and those not sent tried again.
ColumnLayout {
    id: root
    // Fills the pane when true; otherwise at most a few rows high, above the send bar.
    property bool fill: false
    readonly property var home: Shell.home
    readonly property int count: home ? home.outgoingCount : 0
    spacing: 4

    RowLayout {
        Layout.fillWidth: true
        spacing: 4
        Text {
            Layout.fillWidth: true
            text: Texts.get("queueTitle")
            font.pixelSize: 13
            font.bold: true
            color: Theme.text
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignLeft
        }
        // Built only while some file was not sent, so a screen reader finds no
        // hidden button.
        Loader {
            active: root.home !== null && root.home.notSentCount > 0
            visible: active
            sourceComponent: TextButton {
                objectName: "queueRetry"
                text: Texts.get("actionTryAgain")
                onClicked: root.home.retryNotSent()
            }
        }
        TextButton {
            objectName: "queueClear"
            text: Texts.get("actionClear")
            onClicked: root.home.clearQueue()
        }
    }
    ListView {
        id: list
        Layout.fillWidth: true
        Layout.fillHeight: root.fill
        Layout.preferredHeight: root.fill ? -1 : Math.min(contentHeight, 4 * 44)
        clip: true
        model: root.home ? root.home.pickedFiles : null
        spacing: 2
        keyNavigationEnabled: true
        activeFocusOnTab: true
        Accessible.role: Accessible.List
        Accessible.name: Texts.get("queueTitle")
        ScrollBar.vertical: ScrollBar {}
        delegate: Rectangle {
            required property var model
            required property string name
            required property real size
            required property bool outgoing
            required property string queueState   // ready, sending, notSent
            readonly property bool notSent: queueState === "notSent"
            // Received files selected elsewhere share the list; only the queue shows here.
            visible: outgoing
            width: ListView.view.width
            height: outgoing ? 42 : 0
            radius: 8
            color: ListView.isCurrentItem && list.activeFocus ? Theme.paleBlue : "white"
            Accessible.role: Accessible.ListItem
            Accessible.name: name + (notSent ? ", " + Texts.get("queueNotSent") : "")
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 2
                spacing: 8
                Icon {
                    size: 18
                    iconName: notSent ? "error" : "file"
                    color: notSent ? Theme.danger : Theme.brand
                }
                MiddleEllipsisText {
                    Layout.fillWidth: true
                    fullText: name
                    color: Theme.text
                    horizontalAlignment: Text.AlignLeft
                }
                Text {
                    visible: queueState !== "ready"
                    text: Texts.get(notSent ? "queueNotSent" : "queueSending")
                    font.pixelSize: 11
                    font.bold: notSent
                    color: notSent ? Theme.danger : Theme.grey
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
}
