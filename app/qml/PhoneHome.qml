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
            CompactActionButton {
                visible: root.tab === HomeLayout.ReceivedTab
                readonly property bool all: Shell.home !== null && Shell.home.allVisibleReceivedSelected
                iconName: all ? "deselect" : "select_all"
                tip: Texts.get(all ? "actionDeselectAll" : "actionSelectAll")
                actionable: Shell.home !== null && Shell.home.visibleReceivedCount > 0
                onClicked: Shell.home.selectAllReceived()
            }
            CompactActionButton {
                visible: root.tab === HomeLayout.ReceivedTab
                iconName: root.layout.receivedListMode ? "grid" : "list"
                tip: root.layout.receivedListMode ? Texts.get("tooltipThumbnailView") : Texts.get("tooltipDetailView")
                onClicked: root.layout.toggleReceivedListMode()
            }
            CompactActionButton {
                visible: root.tab === HomeLayout.ReceivedTab
                iconName: "delete"
                tip: Texts.get("actionDelete")
                actionable: Shell.home !== null && Shell.home.selectedReceivedCount > 0
                onClicked: Shell.home.deleteSelectedReceived()
            }
            // The move menu: one entry, to a folder.
            CompactActionButton {
                id: moveMenuButton
                visible: root.tab === HomeLayout.ReceivedTab
                iconName: "folder_move"
                tip: Texts.get("actionMoveSelected")
                onClicked: moveMenu.open()
                CardMenu {
                    id: moveMenu
                    y: moveMenuButton.height
                    MenuItem {
                        Accessible.onPressAction: clicked()
                        text: Texts.get("moveToFolder")
                        icon.source: "qrc:/assets/icons/folder_move.svg"
                        Accessible.name: text
                        onTriggered: if (Shell.home.selectedReceivedCount > 0) Shell.home.moveSelectedReceived()
                    }
                }
            }
            AppBannerMenu {
                actions: root.bannerActions
                blink: root.tab === HomeLayout.MyFilesTab && Shell.home !== null && Shell.home.pairedDeviceCount === 0
            }
        }
    }

    StackLayout {
        anchors.fill: parent
        currentIndex: root.tab
        ColumnLayout {
            spacing: 0
            FilesPane { Layout.fillWidth: true; Layout.fillHeight: true }
            SendBar { Layout.fillWidth: true }
        }
        ReceivedPane {}
        DevicesPane {}
        TransfersPane {}
    }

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
                onClicked: root.layout.selectMobileTab(index)
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                // A quarter of a phone's width is little for "Übertragungen": the label gets
                // all of it, and shrinks a little before it would be cut.
                leftPadding: 2
                rightPadding: 2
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
                    Text {
                        width: parent.width
                        text: tabButton.text
                        font.pixelSize: 12
                        font.bold: tabButton.checked
                        color: tabButton.checked ? Theme.brand : Theme.grey
                        horizontalAlignment: Text.AlignHCenter
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 9
                        elide: Text.ElideRight
                    }
                }
            }
        }
    }
}
