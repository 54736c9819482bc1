import QtQuick
import Trovane.App
import QtQuick.Controls
import QtQuick.Layouts

// Wider than 720: the library on the left, devices and transfers in a fixed column.
Item {
    id: root
    property var bannerActions: []
    readonly property var layout: Shell.layout

    RowLayout {
        anchors.fill: parent
        spacing: 0

        // The library pane: My Files or Received files.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0
            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 12
                spacing: 8
                PaneTabBar {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 520
                    Layout.maximumWidth: 520
                    values: [HomeLayout.Files, HomeLayout.Received]
                    selected: root.layout.deskSource
                    labelFor: v => v === HomeLayout.Files ? Texts.get("navSend") : Texts.get("receivedTitle")
                    iconFor: v => v === HomeLayout.Files ? "folder_open" : "grid"
                    onChosen: v => root.layout.deskSource = v
                }
                Item { Layout.fillWidth: true }
                AppBannerMenu {
                    actions: root.bannerActions
                }
            }
            Loader {
                Layout.fillWidth: true
                Layout.fillHeight: true
                sourceComponent: root.layout.deskSource === HomeLayout.Files ? filesPane : receivedPane
            }
            // Built only under My Files: hidden, its buttons would still be in the
            // screen reader's tree.
            Loader {
                Layout.fillWidth: true
                active: root.layout.deskSource === HomeLayout.Files
                visible: active
                sourceComponent: SendBar { desk: true }
            }
        }

        Rectangle {
            Layout.fillHeight: true
            implicitWidth: 1
            color: Theme.hairline
        }

        // The side column: who this device is, then devices or transfers.
        Rectangle {
            Layout.fillHeight: true
            Layout.preferredWidth: Theme.sideWidth
            color: Theme.side
            ColumnLayout {
                anchors.fill: parent
                spacing: 0
                RowLayout {
                    Layout.fillWidth: true
                    Layout.margins: 14
                    spacing: 10
                    AppMark { size: 36 }
                    Text {
                        text: "Trovane"
                        font.pixelSize: 20
                        font.weight: Font.Black
                        color: Theme.text
                    }
                    ReceivingIndicator {
                        Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                        Layout.fillWidth: true
                        Layout.minimumWidth: 40
                        Layout.maximumWidth: implicitWidth
                    }
                }
                Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.hairline }
                PaneTabBar {
                    Layout.fillWidth: true
                    Layout.margins: 10
                    values: [HomeLayout.Devices, HomeLayout.Transfers]
                    selected: root.layout.shownAsideTab
                    labelFor: v => v === HomeLayout.Devices ? Texts.get("devicesTitle") : Texts.get("navTransfers")
                    iconFor: v => v === HomeLayout.Devices ? "devices" : "transfers"
                    blinkFor: v => v === HomeLayout.Transfers ? (Shell.home ? Shell.home.transfers.blink : 0) : null
                    onChosen: v => root.layout.asideTab = v
                }
                Loader {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.leftMargin: root.layout.shownAsideTab === HomeLayout.Devices ? 10.67 : 0
                    Layout.rightMargin: Layout.leftMargin
                    sourceComponent: root.layout.shownAsideTab === HomeLayout.Devices ? devicesPane : transfersPane
                }
            }
        }
    }

    Component { id: filesPane; FilesPane { desk: true } }
    Component { id: receivedPane; ReceivedPane { desk: true } }
    Component { id: devicesPane; DevicesPane { margin: 0 } }
    Component { id: transfersPane; TransfersPane {} }
}
