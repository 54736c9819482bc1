import QtQuick
import Trovane.App
import QtQuick.Controls
import QtQuick.Layouts

// My Files on a computer: the home folder one level at a time. Tapping a folder opens
// it, tapping a file ticks it for sending; the send bar below sends what is ticked.
Item {
    id: root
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

        // Filter chips, then select, view and refresh.
        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            Repeater {
                // The browser's filter values: all, photos, videos.
                model: [
                    { filter: 0, key: "filterAll" },
                    { filter: 1, key: "permissionPhotos" },
                    { filter: 2, key: "filterVideos" }
                ]
                delegate: Button {
                    id: chip
                    required property var modelData
                    readonly property int count: root.browser && !root.browser.reading
                                                 ? root.browser.fileCount(modelData.filter) : 0
                    checkable: true
                    checked: root.browser !== null && root.browser.filter === modelData.filter
                    text: Texts.get(modelData.key) + "  " + count
                    font.capitalization: Font.MixedCase
                    implicitHeight: 34
                    leftPadding: 14
                    rightPadding: 14
                    Accessible.name: text
                    background: Rectangle {
                        radius: 17
                        color: chip.checked ? Theme.paleBlue : "transparent"
                        border.width: chip.checked ? 0 : 1
                        border.color: chip.visualFocus ? Theme.brand : Theme.hairline
                    }
                    contentItem: Text {
                        text: chip.text
                        font.pixelSize: 13
                        font.weight: chip.checked ? Font.Bold : Font.Normal
                        color: chip.checked ? Theme.brand : Theme.text
                        verticalAlignment: Text.AlignVCenter
                    }
                    onClicked: root.browser.filter = modelData.filter
                }
            }
            Item { Layout.fillWidth: true }
            CompactActionButton {
                readonly property bool all: root.home && root.home.allBrowsedPicked
                iconName: all ? "deselect" : "select_all"
                tip: Texts.get(all ? "actionDeselectAll" : "actionSelectAll")
                actionable: root.browser !== null && root.browser.visibleFileCount > 0
                onClicked: root.home.selectAllBrowsed()
            }
            CompactActionButton {
                iconName: root.listMode ? "grid" : "list"
                tip: Texts.get(root.listMode ? "tooltipThumbnailView" : "tooltipDetailView")
                onClicked: Shell.layout.toggleSendListMode()
            }
            CompactActionButton {
                iconName: "refresh"
                tip: Texts.get("tooltipRefresh")
                actionable: root.browser !== null && !root.browser.reading
                onClicked: root.browser.reload()
            }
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
                Text {
                    Layout.fillWidth: true
                    text: root.browser ? root.browser.currentPath : ""
                    font.pixelSize: 11
                    color: Theme.grey
                    elide: Text.ElideMiddle
                    horizontalAlignment: Text.AlignLeft
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                anchors.centerIn: parent
                running: root.browser !== null && root.browser.reading
                visible: running
            }
            Text {
                anchors.centerIn: parent
                visible: root.browser !== null && !root.browser.reading && (view.count === 0)
                text: Texts.get("folderNothing")
                color: Theme.grey
            }

            GridView {
                id: view
                anchors.fill: parent
                visible: root.browser !== null && !root.browser.reading
                clip: true
                model: root.browser
                readonly property int columns: root.listMode ? 1 : Math.max(2, Math.floor(width / 150))
                cellWidth: root.listMode ? width : Math.floor(width / columns)
                cellHeight: root.listMode ? 52 : 164
                keyNavigationEnabled: true
                activeFocusOnTab: true
                highlightFollowsCurrentItem: false
                Accessible.role: Accessible.List
                Accessible.name: root.browser ? root.browser.currentName : ""
                ScrollBar.vertical: ScrollBar {}
                Keys.onReturnPressed: if (currentItem) currentItem.activate()
                Keys.onSpacePressed: if (currentItem) currentItem.activate()

                delegate: Item {
                    id: cell
                    required property int index
                    required property string name
                    required property string path
                    required property bool isFolder
                    required property bool isImage
                    required property bool isVideo
                    required property real size
                    required property var modified
                    readonly property bool ticked: !isFolder && root.picked(path)
                    readonly property string glyph: isFolder ? "folder" : isImage ? "image" : isVideo ? "film" : "file"
                    function activate() { root.activate(index, isFolder, name) }
                    width: view.cellWidth
                    height: view.cellHeight
                    Accessible.role: isFolder ? Accessible.Button : Accessible.CheckBox
                    Accessible.name: name
                    Accessible.checkable: !isFolder
                    Accessible.checked: ticked

                    Rectangle {
                        anchors.fill: parent
                        anchors.margins: 3
                        radius: 10
                        color: cell.ticked ? Theme.paleBlue : mouse.containsMouse ? "#F0F2F8" : "transparent"
                        border.width: view.activeFocus && view.currentIndex === cell.index ? 2 : 0
                        border.color: Theme.brand
                    }
                    MouseArea {
                        id: mouse
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: { view.currentIndex = cell.index; cell.activate() }
                    }

                    // List mode: icon, name, size, time, check.
                    RowLayout {
                        visible: root.listMode
                        anchors.fill: parent
                        anchors.leftMargin: 10
                        anchors.rightMargin: 10
                        spacing: 10
                        Rectangle {
                            implicitWidth: 34
                            implicitHeight: 34
                            radius: 8
                            color: Theme.paleBlue
                            Icon { anchors.centerIn: parent; iconName: cell.glyph; size: 20; color: Theme.brand }
                        }
                        Text {
                            Layout.fillWidth: true
                            text: cell.name
                            font.weight: Font.Bold
                            color: Theme.text
                            maximumLineCount: 2
                            wrapMode: Text.Wrap
                            elide: Text.ElideRight
                            horizontalAlignment: Text.AlignLeft
                        }
                        Text {
                            Layout.preferredWidth: 84
                            visible: !cell.isFolder
                            text: Texts.bytes(cell.size)
                            color: Theme.grey
                            horizontalAlignment: Text.AlignRight
                        }
                        Text {
                            Layout.preferredWidth: 132
                            visible: !cell.isFolder
                            text: cell.modified ? Texts.timestamp(cell.modified) : ""
                            color: Theme.grey
                            elide: Text.ElideRight
                        }
                        Item {
                            implicitWidth: 22
                            implicitHeight: 22
                            Icon { anchors.centerIn: parent; visible: cell.ticked; iconName: "check"; size: 20; color: Theme.brand }
                            Icon { anchors.centerIn: parent; visible: cell.isFolder; iconName: "chevron"; size: 18; color: Theme.grey; mirror: Texts.rightToLeft }
                        }
                    }

                    // Grid mode: a preview tile, the name and the size.
                    ColumnLayout {
                        visible: !root.listMode
                        anchors.fill: parent
                        anchors.margins: 8
                        spacing: 4
                        Rectangle {
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            radius: 10
                            color: Theme.paleBlue
                            clip: true
                            Image {
                                id: preview
                                anchors.fill: parent
                                visible: cell.isImage && status === Image.Ready
                                source: cell.isImage && !root.listMode ? "file://" + cell.path : ""
                                asynchronous: true
                                cache: false
                                fillMode: Image.PreserveAspectCrop
                                sourceSize.width: 240
                                sourceSize.height: 240
                            }
                            Icon {
                                anchors.centerIn: parent
                                visible: !preview.visible
                                iconName: cell.glyph
                                size: cell.isFolder ? 40 : 26
                                color: Theme.brand
                            }
                            Rectangle {
                                visible: cell.ticked
                                anchors.top: parent.top
                                anchors.right: parent.right
                                anchors.margins: 6
                                width: 24
                                height: 24
                                radius: 12
                                color: Theme.brand
                                Icon { anchors.centerIn: parent; iconName: "check"; size: 16; color: "white" }
                            }
                        }
                        Text {
                            Layout.fillWidth: true
                            text: cell.name
                            font.pixelSize: 12
                            font.weight: Font.Bold
                            color: Theme.text
                            elide: Text.ElideMiddle
                            horizontalAlignment: Text.AlignHCenter
                        }
                        Text {
                            Layout.fillWidth: true
                            visible: !cell.isFolder
                            text: Texts.bytes(cell.size)
                            font.pixelSize: 11
                            color: Theme.grey
                            horizontalAlignment: Text.AlignHCenter
                        }
                    }
                }
            }
        }
    }
}
