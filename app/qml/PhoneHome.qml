import QtQuick
import Trovane.App
import QtQuick.Controls
import QtQuick.Layouts

// 720 wide or less: an app bar, the page of the chosen tab and four tabs at the bottom.
Page {
    id: root
    property var bannerActions: []
    readonly property var layout: Shell.layout
    readonly property int tab: layout.mobileTab
    readonly property var titles: [Texts.get("navSend"), Texts.get("receivedTitle"),
                                   Texts.get("devicesTitle"), Texts.get("navTransfers")]
    background: Rectangle { color: Theme.background }

    header: ToolBar {
        background: Rectangle {
            color: "white"
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.hairline }
        }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 4
            spacing: 8
            AppMark { size: 30 }
            Text {
                visible: root.tab !== HomeLayout.ReceivedTab
                text: "Trovane"
                font.pixelSize: 18
                font.weight: Font.Black
                color: Theme.text
            }
            Text {
                Layout.fillWidth: true
                text: root.titles[root.tab]
                font.pixelSize: 18
                color: Theme.grey
                // Beside the received tab's four buttons a long title shrinks a little first.
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 14
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
            }
            // The Received tab's own actions, built only while it is shown: hidden,
            // they would still be found by a screen reader.
            Loader {
                active: root.tab === HomeLayout.ReceivedTab
                visible: active
                sourceComponent: RowLayout {
                    spacing: 8
                    CompactActionButton {
                        readonly property bool all: Shell.home !== null && Shell.home.allVisibleReceivedSelected
                        iconName: all ? "deselect" : "select_all"
                        tip: Texts.get(all ? "actionDeselectAll" : "actionSelectAll")
                        actionable: Shell.home !== null && Shell.home.visibleReceivedCount > 0
                        onClicked: Shell.home.selectAllReceived()
                    }
                    CompactActionButton {
                        iconName: root.layout.receivedListMode ? "grid" : "list"
                        tip: root.layout.receivedListMode ? Texts.get("tooltipThumbnailView") : Texts.get("tooltipDetailView")
                        onClicked: root.layout.toggleReceivedListMode()
                    }
                    CompactActionButton {
                        iconName: "delete"
                        tip: Texts.get("actionDelete")
                        actionable: Shell.home !== null && Shell.home.selectedReceivedCount > 0
                        onClicked: Shell.home.deleteSelectedReceived()
                    }
                    // The move menu: one entry, to a folder.
                    CompactActionButton {
                        id: moveMenuButton
                        objectName: "moveMenuButton"
                        iconName: "folder_move"
                        tip: Texts.get("actionMoveSelected")
                        onClicked: moveMenu.openFrom(moveMenuButton)
                        CardMenu {
                            id: moveMenu
                            objectName: "moveMenu"
                            y: moveMenuButton.height
                            MenuItem {
                                Accessible.onPressAction: clicked()
                                text: Texts.get("moveToFolder")
                                icon.source: "qrc:/assets/icons/folder_move.svg"
                                Accessible.name: text
                                FocusRing {}
                                onTriggered: if (Shell.home.selectedReceivedCount > 0) Shell.home.moveSelectedReceived()
                            }
                        }
                    }
                }
            }
            AppBannerMenu {
                actions: root.bannerActions
                blink: root.tab === HomeLayout.MyFilesTab && Shell.home !== null && Shell.home.pairedDeviceCount === 0
            }
        }
    }

    // Only the chosen tab's page is built, as on the desk: the others are nowhere, so a
    // screen reader finds only what is on the screen.
    Loader {
        anchors.fill: parent
        sourceComponent: [myFilesPage, receivedPage, devicesPage, transfersPage][root.tab]
    }
    Component {
        id: myFilesPage
        ColumnLayout {
            spacing: 0
            FilesPane { Layout.fillWidth: true; Layout.fillHeight: true }
            SendBar { Layout.fillWidth: true }
        }
    }
    Component { id: receivedPage; ReceivedPane {} }
    Component { id: devicesPage; DevicesPane {} }
    Component { id: transfersPage; TransfersPane {} }

    FontMetrics { id: labelMetrics; font.pixelSize: 12; font.bold: true }

    footer: TabBar {
        id: bar
        currentIndex: root.tab
        position: TabBar.Footer
        Accessible.name: "Trovane"
        Repeater {
            model: [
                { label: Texts.get("navSend"), icon: "add_photo" },
                { label: Texts.get("navReceived"), icon: "grid" },
                { label: Texts.get("devicesTitle"), icon: "devices" },
                { label: Texts.get("navTransfers"), icon: "transfers" }
            ]
            delegate: TabButton {
                id: tabButton
                Accessible.onPressAction: clicked()
                required property var modelData
                required property int index
                text: modelData.label
                Accessible.name: modelData.label
                // Room for the label: the style's padding is for tabs of a wide bar.
                leftPadding: 2
                rightPadding: 2
                // The label's longest word at the full size, bold as when chosen.
                readonly property real widestWord: Math.max(1, ...text.split(/\s+/).map(word => labelMetrics.advanceWidth(word)))
                onClicked: root.layout.selectMobileTab(index)
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                FocusRing {}
                contentItem: Column {
                    spacing: 2
                    Item {
                        width: parent.width
                        height: 24
                        Loader {
                            anchors.centerIn: parent
                            sourceComponent: tabButton.index === 3 ? glyph : plain
                            Component {
                                id: plain
                                Icon {
                                    iconName: tabButton.modelData.icon
                                    color: tabButton.checked ? Theme.brand : Theme.grey
                                }
                            }
                            Component {
                                id: glyph
                                TransfersGlyph {
                                    blink: (Shell.home ? Shell.home.transfers.blink : 0)
                                    size: 24
                                    baseColor: tabButton.checked ? Theme.brand : Theme.grey
                                }
                            }
                        }
                    }
                    // Up to two lines, so "Meine Dateien" is read whole on a narrow
                    // phone; a single word too long for the tab is set a little smaller.
                    Text {
                        width: parent.width
                        text: tabButton.text
                        font.pixelSize: Math.max(10, Math.min(12, Math.floor(12 * width / tabButton.widestWord)))
                        font.bold: tabButton.checked
                        color: tabButton.checked ? Theme.brand : Theme.grey
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                }
            }
        }
    }
}
