import QtQuick
import Trovane.App
import QtQuick.Controls
import QtQuick.Layouts

// Files and folders as tiles or as detail rows, over any model with the file-row
// roles (name, path, isFolder, size, modified, isImage, isVideo, fileCount,
// selected): My Files and the received files both show their folders with it.
GridView {
    id: view
    property bool listMode: false
    // Whether a file row shows as ticked; by default the model's own mark.
    property var tickedFor: null
    // Grid cells: at least this wide, this high.
    property int tileWidth: 150
    property int tileHeight: 164
    // Shows how many files a folder holds (where the model counts them).
    property bool folderCounts: false
    // A row was tapped (or chosen with Space): a folder opens, a file is ticked or
    // unticked.
    signal activated(int index, bool isFolder, string name, string path)
    // Files open with their application on Enter and double-click (their tick stays as
    // it was); without this, Enter ticks them as Space does.
    property bool opensFiles: false
    signal opened(int index, bool isFolder, string name, string path)

    clip: true
    readonly property int columns: listMode ? 1 : Math.max(2, Math.floor(width / tileWidth))
    cellWidth: listMode ? width : Math.floor(width / columns)
    cellHeight: listMode ? 52 : tileHeight
    keyNavigationEnabled: true
    activeFocusOnTab: true
    highlightFollowsCurrentItem: false
    Accessible.role: Accessible.List
    ScrollBar.vertical: ScrollBar {}
    Keys.onReturnPressed: if (currentItem) currentItem.open()
    Keys.onEnterPressed: if (currentItem) currentItem.open()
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
        required property int fileCount
        required property bool selected
        readonly property bool ticked: !isFolder && (view.tickedFor ? view.tickedFor(path) : selected)
        readonly property string glyph: isFolder ? "folder" : isImage ? "image" : isVideo ? "film" : "file"
        function activate() { view.activated(index, isFolder, name, path) }
        function open() {
            if (isFolder || view.opensFiles)
                view.opened(index, isFolder, name, path)
            else
                activate()
        }
        width: view.cellWidth
        height: view.cellHeight
        Accessible.role: isFolder ? Accessible.Button : Accessible.CheckBox
        Accessible.name: name
        Accessible.checkable: !isFolder
        Accessible.checked: ticked
        Accessible.onToggleAction: activate()
        Accessible.onPressAction: open()

        Rectangle {
            anchors.fill: parent
            anchors.margins: 3
            radius: 10
            color: cell.ticked ? Theme.paleBlue : mouse.containsMouse ? "#F0F2F8" : "transparent"
        }
        // Where the keyboard is: the ring the other controls draw as well.
        FocusRing {
            anchors.margins: 3
            radius: 10
            visible: view.activeFocus && view.currentIndex === cell.index
        }
        MouseArea {
            id: mouse
            anchors.fill: parent
            hoverEnabled: true
            onClicked: { view.currentIndex = cell.index; cell.activate() }
            // The first click of the two ticked the file: untick it again, then open.
            onDoubleClicked: {
                if (cell.isFolder)
                    return
                if (view.opensFiles)
                    cell.activate()
                cell.open()
            }
        }

        // List mode: icon, name, size, time, check.
        RowLayout {
            visible: view.listMode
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
                visible: !cell.isFolder || view.folderCounts
                text: cell.isFolder ? Texts.get("folderFileCount", { count: cell.fileCount }) : Texts.bytes(cell.size)
                color: Theme.grey
                horizontalAlignment: Text.AlignRight
            }
            Text {
                Layout.preferredWidth: 132
                // On a phone-wide list the name needs the room more than the time.
                visible: !cell.isFolder && view.width > 480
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
            visible: !view.listMode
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
                    source: cell.isImage && !view.listMode ? "file://" + cell.path : ""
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
                visible: !cell.isFolder || view.folderCounts
                text: cell.isFolder ? Texts.get("folderFileCount", { count: cell.fileCount }) : Texts.bytes(cell.size)
                font.pixelSize: 11
                color: Theme.grey
                horizontalAlignment: Text.AlignHCenter
            }
        }
    }
}
