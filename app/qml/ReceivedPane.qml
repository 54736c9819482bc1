import QtQuick
import Trovane.App
import QtQuick.Controls
import QtQuick.Layouts

// The received files: category chips, the open folder's subfolders and files as tiles
// or rows, the selection and what can be done with it. On the desk its own toolbar
// carries select, view, delete, move and open-folder; on the phone they sit in the
// app bar instead.
Item {
    id: root
    objectName: "receivedPane"
    property bool desk: false
    readonly property var home: Shell.home
    readonly property bool listMode: Shell.layout.receivedListMode
    readonly property bool busy: home !== null && home.receiptsBusy
    readonly property string subfolder: home ? home.receivedSubfolder : ""

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.bottomMargin: 6
        spacing: 6
        // A move or delete runs: nothing else starts meanwhile.
        enabled: !root.busy

        FilterBar {
            Layout.fillWidth: true
            Repeater {
                // FileCategory values, in their order.
                model: [
                    { category: 0, key: "filterAll" },
                    { category: 1, key: "permissionPhotos" },
                    { category: 2, key: "filterVideos" },
                    { category: 3, key: "filterDocs" },
                    { category: 4, key: "filterAudio" }
                ]
                delegate: FilterChip {
                    required property var modelData
                    label: Texts.get(modelData.key)
                    // Re-read whenever the listing changes.
                    count: root.home && root.home.receivedFileCount >= 0
                           ? root.home.receivedCategoryCount(modelData.category) : 0
                    checked: root.home !== null && root.home.receivedCategory === modelData.category
                    onClicked: root.home.receivedCategory = modelData.category
                }
            }
            actions: [
                CompactActionButton {
                    visible: root.desk
                    objectName: "receivedSelectAllButton"
                    readonly property bool all: root.home !== null && root.home.allVisibleReceivedSelected
                    iconName: all ? "deselect" : "select_all"
                    tip: Texts.get(all ? "actionDeselectAll" : "actionSelectAll")
                    actionable: root.home !== null && root.home.visibleReceivedCount > 0
                    onClicked: root.home.selectAllReceived()
                },
                CompactActionButton {
                    visible: root.desk
                    iconName: root.listMode ? "grid" : "list"
                    tip: Texts.get(root.listMode ? "tooltipThumbnailView" : "tooltipDetailView")
                    onClicked: Shell.layout.toggleReceivedListMode()
                },
                CompactActionButton {
                    visible: root.desk
                    objectName: "receivedDeleteButton"
                    iconName: "delete"
                    tip: Texts.get("actionDelete")
                    actionable: root.home !== null && root.home.selectedReceivedCount > 0
                    onClicked: root.home.deleteSelectedReceived()
                },
                CompactActionButton {
                    visible: root.desk
                    objectName: "receivedMoveButton"
                    iconName: "folder_move"
                    tip: Texts.get("moveToFolder")
                    actionable: root.home !== null && root.home.selectedReceivedCount > 0
                    onClicked: root.home.moveSelectedReceived()
                },
                CompactActionButton {
                    visible: root.desk
                    iconName: "folder_open"
                    tip: Texts.get("tooltipOpenFolder")
                    onClicked: root.home.openReceivedFolder()
                },
                CompactActionButton {
                    iconName: "refresh"
                    tip: Texts.get("tooltipRefresh")
                    actionable: root.home !== null && !root.home.receivedLoading
                    onClicked: root.home.refreshReceived()
                }
            ]
        }

        // The title, and the order beside it; on a phone-wide pane the order goes
        // under the title, so neither is cut short.
        GridLayout {
            Layout.fillWidth: true
            columns: root.width < 480 ? 1 : 2
            columnSpacing: 6
            rowSpacing: 0
            Text {
                Layout.fillWidth: true
                text: Texts.get("receivedTitle")
                font.pixelSize: 20
                font.weight: Font.Black
                color: Theme.text
                elide: Text.ElideRight
                maximumLineCount: 1
                horizontalAlignment: Text.AlignLeft
            }
            SortButton {
                objectName: "receivedSortButton"
                Layout.alignment: Qt.AlignVCenter | (parent.columns === 1 ? Qt.AlignLeft : Qt.AlignRight)
                sortKey: root.home ? root.home.receivedSortKey : 1
                descending: root.home ? root.home.receivedSortDescending : true
                onChosen: (sortKey, descending) => root.home.sortReceived(sortKey, descending)
            }
        }
        PathText {
            Layout.fillWidth: true
            visible: root.desk && path.length > 0
            path: root.home ? root.home.receivingFolderPath : ""
        }

        // Inside a subfolder: back to its parent, and where we are.
        RowLayout {
            Layout.fillWidth: true
            visible: root.subfolder.length > 0
            spacing: 6
            CompactActionButton {
                objectName: "receivedUpButton"
                iconName: "back"
                tip: Texts.get("tooltipUpFolder")
                icon.color: Theme.text
                onClicked: root.home.receivedUp()
            }
            Text {
                Layout.fillWidth: true
                text: root.subfolder.split("\\").join(" / ")
                font.weight: Font.Bold
                color: Theme.text
                elide: Text.ElideMiddle
                maximumLineCount: 1
                horizontalAlignment: Text.AlignLeft
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            readonly property bool empty: grid.count === 0

            BusyIndicator {
                // Heard only while it spins; hidden, it was an unnamed node after the path.
                Accessible.ignored: !running
                Accessible.name: Texts.get("receivedFolderLoading")
                anchors.centerIn: parent
                running: root.home !== null && root.home.receivedLoading && root.home.receivedFileCount === 0
                visible: running
            }
            BrowserEmpty {
                anchors.centerIn: parent
                width: Math.min(parent.width - 24, 420)
                visible: parent.empty && !(root.home !== null && root.home.receivedLoading
                                           && root.home.receivedFileCount === 0)
                readonly property bool nothingReceived: root.home === null || root.home.receivedFileCount === 0
                readonly property int category: root.home ? root.home.receivedCategory : 0
                title: nothingReceived ? Texts.get("receivedEmpty")
                       : category === 1 ? Texts.get("photoNonePhotos")
                       : category === 2 ? Texts.get("photoNoneVideos") : ""
                message: nothingReceived ? Texts.get("receivedEmptyHint") : Texts.get("libraryMore")
            }
            FileGrid {
                id: grid
                objectName: "receivedGrid"
                anchors.fill: parent
                visible: count > 0
                model: root.home ? root.home.receivedEntries : null
                listMode: root.listMode
                folderCounts: true
                tileWidth: 140
                tileHeight: 168
                Accessible.name: Texts.get("receivedTitle")
                opensFiles: true
                onActivated: index => root.home.activateReceived(index)
                onOpened: index => root.home.openReceived(index)
                // Pulled down past the top: read the folder again.
                onDragEnded: if (contentY < -60 && !root.home.receivedLoading) root.home.refreshReceived()
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                Layout.fillWidth: true
                text: Texts.get("receivedSelected", { count: root.home ? root.home.selectedReceivedCount : 0 })
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                color: Theme.grey
                horizontalAlignment: Text.AlignLeft
            }
            BusyIndicator {
                // Heard only while it spins; hidden, it was an unnamed node after the path.
                Accessible.ignored: !running
                Accessible.name: Texts.get("receivedFolderLoading")
                visible: root.busy
                running: visible
                implicitWidth: 22
                implicitHeight: 22
                padding: 0
            }
        }
    }
}
