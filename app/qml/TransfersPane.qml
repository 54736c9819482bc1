import QtQuick
import Trovane.App
import QtQuick.Controls
import QtQuick.Layouts

// The history of sends and receptions, newest first, with Clear for finished rows.
Item {
    id: root
    readonly property var home: Shell.home
    readonly property var rows: home ? home.transfers : null

    ListView {
        id: list
        anchors.fill: parent
        anchors.margins: 10
        clip: true
        spacing: 8
        model: root.rows
        activeFocusOnTab: true
        keyNavigationEnabled: true
        // Rows are recycled while scrolling; a 10,000-file batch only changes a few at a time.
        reuseItems: true
        cacheBuffer: 400
        Accessible.role: Accessible.List
        Accessible.name: Texts.get("navTransfers")
        ScrollBar.vertical: ScrollBar {}
        // Above the history: where received files go, then the Sync profiles.
        header: Column {
            width: list.width
            spacing: 8
            bottomPadding: 8
            ReceivedFolderCard { width: parent.width }
            SyncCard { width: parent.width }
            Item {
                width: parent.width
                height: clear.visible ? clear.implicitHeight : 0
                TextButton {
                    id: clear
                    anchors.right: parent.right
                    visible: root.rows !== null && root.rows.hasSettledRows
                    // Hidden while nothing has settled: out of the screen reader's tree too.
                    Accessible.ignored: !visible
                    text: Texts.get("actionClear")
                    onClicked: root.home.clearHistory()
                }
            }
            // With no transfers yet the history says so under the cards.
            Rectangle {
                visible: list.count === 0
                width: parent.width
                height: visible ? empty.implicitHeight + 32 : 0
                radius: 14
                color: "white"
                border.color: Theme.hairline
                RowLayout {
                    id: empty
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 12
                    Icon { iconName: "history"; color: Theme.grey }
                    Text {
                        Layout.fillWidth: true
                        text: Texts.get("transfersEmpty")
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        color: Theme.grey
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignLeft
                    }
                }
            }
        }
        delegate: TransferRow {
            width: list.width
            onResume: root.home.resumeTransfer(rowId)
            onRemove: root.home.removeFromHistory(rowId)
            onCancel: root.home.cancelTransfer(rowId)
        }
    }
}
