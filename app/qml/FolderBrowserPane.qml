import QtQuick
import Trovane.App
import QtQuick.Controls
import QtQuick.Layouts

// My Files on a computer: the home folder one level at a time. Tapping a folder opens
// it, tapping a file ticks it for sending; the send bar below sends what is ticked.
Item {
    id: root
    objectName: "filesPane"
    readonly property var home: Shell.home
    readonly property var browser: home ? home.folderBrowser : null
    readonly property bool listMode: Shell.layout.sendListMode
    readonly property int revision: home ? home.pickRevision : 0

    function picked(path) {
        return root.revision >= 0 && root.home.isPicked(path)
    }
    function activate(index, isFolder, name) {
        if (isFolder)
            root.browser.open(name)
        else
            root.home.toggleBrowsed(index)
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 6

        // Filter chips, then order, select, view and refresh.
        FilterBar {
            Layout.fillWidth: true
            Repeater {
                // The browser's filter values: all, photos, videos.
                model: [
                    { filter: 0, key: "filterAll" },
                    { filter: 1, key: "permissionPhotos" },
                    { filter: 2, key: "filterVideos" }
                ]
                delegate: FilterChip {
                    required property var modelData
                    label: Texts.get(modelData.key)
                    count: root.browser && !root.browser.reading ? root.browser.fileCount(modelData.filter) : 0
                    checked: root.browser !== null && root.browser.filter === modelData.filter
                    onClicked: root.browser.filter = modelData.filter
                }
            }
            actions: [
                SortButton {
                    objectName: "filesSortButton"
                    sortKey: root.browser ? root.browser.sortKey : 0
                    descending: root.browser ? root.browser.sortDescending : false
                    onChosen: (sortKey, descending) => root.browser.sortBy(sortKey, descending)
                },
                CompactActionButton {
                    readonly property bool all: root.home && root.home.allBrowsedPicked
                    iconName: all ? "deselect" : "select_all"
                    tip: Texts.get(all ? "actionDeselectAll" : "actionSelectAll")
                    actionable: root.browser !== null && root.browser.visibleFileCount > 0
                    onClicked: root.home.selectAllBrowsed()
                },
                CompactActionButton {
                    iconName: root.listMode ? "grid" : "list"
                    tip: Texts.get(root.listMode ? "tooltipThumbnailView" : "tooltipDetailView")
                    onClicked: Shell.layout.toggleSendListMode()
                },
                CompactActionButton {
                    iconName: "refresh"
                    tip: Texts.get("tooltipRefresh")
                    actionable: root.browser !== null && !root.browser.reading
                    onClicked: root.browser.reload()
                }
            ]
        }

        // Where we are: up, the folder's name over its full path.
        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            CompactActionButton {
                iconName: "back"
                tip: Texts.get("tooltipUpFolder")
                actionable: root.browser !== null && !root.browser.atRoot
                onClicked: root.browser.goUp()
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                Text {
                    Layout.fillWidth: true
                    text: root.browser ? root.browser.currentName : ""
                    font.weight: Font.Bold
                    color: Theme.text
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignLeft
                }
                PathText {
                    Layout.fillWidth: true
                    path: root.browser ? root.browser.currentPath : ""
                    font.pixelSize: 11
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                // Heard only while it spins; hidden, it was an unnamed node after the path.
                Accessible.ignored: !running
                Accessible.name: Texts.get("receivedFolderLoading")
                anchors.centerIn: parent
                running: root.browser !== null && root.browser.reading
                visible: running
            }
            Text {
                anchors.centerIn: parent
                visible: root.browser !== null && !root.browser.reading && (view.count === 0)
                text: Texts.get("folderNothing")
                // Hidden while the folder is read or holds something: not read out then.
                Accessible.ignored: !visible
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                color: Theme.grey
            }

            FileGrid {
                id: view
                anchors.fill: parent
                visible: root.browser !== null && !root.browser.reading
                model: root.browser
                listMode: root.listMode
                tickedFor: path => root.picked(path)
                Accessible.name: root.browser ? root.browser.currentName : ""
                onActivated: (index, isFolder, name) => root.activate(index, isFolder, name)
            }
        }
    }
}
