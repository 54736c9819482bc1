import QtQuick
import Trovane.App
import QtQuick.Controls
import QtQuick.Controls.Material

ApplicationWindow {
    id: window
    title: "Trovane"
    width: 1280
    height: 720
    // Small enough for tiling window managers and small screens: the phone layout
    // serves everything up to 720 wide.
    minimumWidth: 360
    minimumHeight: 480
    visible: true
    color: Theme.background

    LayoutMirroring.enabled: Texts.rightToLeft
    LayoutMirroring.childrenInherit: true
    Material.theme: Material.Light
    Material.primary: Theme.brand
    Material.accent: Theme.brand
    Material.foreground: Theme.text
    Material.background: Theme.background

    onWidthChanged: Shell.layout.windowWidth = width
    Component.onCompleted: Shell.layout.windowWidth = width

    function openLegalPage() {
        stack.push(legalPage)
    }

    StackView {
        id: stack
        anchors.fill: parent
        initialItem: Home {
            // Under the legal page it is out of the keyboard's way.
            enabled: stack.depth === 1
            onLegalPageRequested: window.openLegalPage()
        }
    }

    Component {
        id: legalPage
        LegalPage {
            onBack: stack.pop()
        }
    }

    // Files and folders dropped from the file manager join the send queue.
    DropArea {
        anchors.fill: parent
        keys: ["text/uri-list"]
        onDropped: drop => {
            if (drop.hasUrls) {
                Shell.queueUrls(drop.urls)
                drop.acceptProposedAction()
            }
        }
    }

    DeviceScreens { anchors.fill: parent }
    NoticeBar {}
    SyncConfigDialog { objectName: "syncConfigDialog" }
    AskDialogs { anchors.fill: parent }
}
