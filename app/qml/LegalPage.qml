import QtQuick
import Trovane.App
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// "Privacy and disclaimer": the statement (fixed English text, as written and
// reviewed; other languages say so before it), the website and the version.
Page {
    id: root
    objectName: "legalPage"
    signal back()
    title: Texts.get("privacyTitle")
    Accessible.name: title
    background: Rectangle { color: Theme.background }

    // Headings, bullets {title, text} and paragraphs, in reading order.
    readonly property var statement: [
        { kind: "title", text: "Privacy" },
        { kind: "p", text: "Trovane moves files between devices on your local network. There is no account, no sign-in and no Trovane server: nothing is uploaded to us, and there is no analytics, telemetry, advertising or third-party tracking in the app." },
        { kind: "h", text: "What the app accesses, and why" },
        { kind: "b", title: "Local network", text: "Files travel directly to the device you choose over a TLS connection that is pinned to the certificate discovered on that device. Nothing is sent to a server." },
        { kind: "b", title: "Camera", text: "Used only to scan a receiver’s QR code. Nothing is recorded or stored." },
        { kind: "b", title: "Bluetooth", text: "Used only to discover nearby Trovane devices. Files never travel over Bluetooth." },
        { kind: "b", title: "Notifications", text: "Android shows one while a transfer is running with the app in the background, so a long transfer is not cut short. Nothing else is ever posted." },
        { kind: "b", title: "Photos and files", text: "Read only so you can choose what to send. Trovane does not scan or upload your library." },
        { kind: "b", title: "Storage", text: "On a computer, received files are kept in the folder you choose. On a phone, they stay in the app’s own folder until you delete or move them. Images and videos received on a phone are also filed into an album called Trovane in Photos or the Gallery. Documents, and anything that arrives inside a folder, are also copied into Downloads/Trovane on an Android phone, which is a folder any app can read." },
        { kind: "h", text: "What is stored on your device" },
        { kind: "b", title: "Device identity", text: "A random device id, your chosen device name, and a TLS certificate that is created on this device and kept until you reset the connection. Used so other Trovane devices can find and verify this one." },
        { kind: "b", title: "Paired devices", text: "Names, addresses and certificate fingerprints of devices you paired with. They stay until you remove them from the Devices list, or until this device’s connection is reset." },
        { kind: "b", title: "Transfer state", text: "An identifier for a transfer in progress, so an interrupted transfer can resume instead of starting over." },
        { kind: "h", text: "Sharing and removal" },
        { kind: "b", title: "Sharing", text: "We do not sell, share or transmit your data, because we never receive it. Files go only to the device you pick, on your network." },
        { kind: "p", text: "On a computer, received files stay in the folder you chose, even if you remove Trovane. On a phone, files kept in the app’s own folder are removed with the app. Anything already moved out is left behind — including the copies filed into the Photos or Gallery album, and the copies put in Downloads/Trovane. On Android the system backup can include the app’s folder, unless you turn off backup for Trovane in Settings." },
        { kind: "h", text: "Disclaimer" },
        { kind: "p", text: "Trovane is provided “as is”, without warranties of any kind, express or implied, including fitness for a particular purpose. You use it at your own risk and are responsible for the files you send and for the networks you send them over." },
        { kind: "p", text: "Transfers depend on the local network and on the receiving device keeping Trovane open; a transfer can fail or be interrupted, and interrupted transfers resume only while the receiving device still holds its partial copies. Do not rely on Trovane as the only copy of anything important." },
        { kind: "p", text: "To the extent permitted by law, the operator is not liable for lost or corrupted files, missed transfers, or any indirect or consequential loss arising from use of the app. Nothing here limits rights that cannot be limited by law." },
        { kind: "p", text: "Trovane is not affiliated with, endorsed by, or sponsored by Apple, Google or any device manufacturer. Product names are used only to describe compatibility." },
        { kind: "h", text: "Contact" },
        { kind: "b", title: "Contact", text: "Questions, or a request about this statement: the developer (add a contact email here)." },
        { kind: "p", text: "This statement is governed by the operator’s jurisdiction (add it here), and applies to every platform Trovane runs on. It may be updated with the app; the current version always ships with the app, and is published at " + Shell.websiteAddress + "/privacy." }
    ]

    header: ToolBar {
        Material.background: "white"
        RowLayout {
            anchors.fill: parent
            ToolButton {
                id: backButton
                Accessible.onPressAction: clicked()
                display: AbstractButton.IconOnly
                text: Texts.get("actionBack")
                Accessible.name: text
                // The arrow points where the page came from: right in a right-to-left layout.
                contentItem: Item {
                    implicitWidth: 24
                    implicitHeight: 24
                    Icon { anchors.centerIn: parent; iconName: "back"; mirror: Texts.rightToLeft }
                }
                focus: true
                onClicked: root.back()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                FocusRing {}
            }
            Label {
                Layout.fillWidth: true
                text: root.title
                font.pixelSize: 20
                font.weight: Font.DemiBold
                color: Theme.text
                // Long titles ("Datenschutz und Haftungsausschluss") take a second line on a phone.
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
            }
        }
    }

    Keys.onEscapePressed: root.back()
    // The keyboard starts on Back, with its ring, as in the dialogs.
    Component.onCompleted: backButton.forceActiveFocus(Qt.TabFocusReason)
    // The statement scrolls from the keyboard too, wherever the focus is on the page.
    function scrollBy(distance) {
        flick.contentY = Math.max(0, Math.min(flick.contentHeight - flick.height, flick.contentY + distance))
    }
    Keys.onDownPressed: scrollBy(60)
    Keys.onUpPressed: scrollBy(-60)
    Keys.onPressed: event => {
        if (event.key === Qt.Key_PageDown || event.key === Qt.Key_PageUp) {
            scrollBy((event.key === Qt.Key_PageDown ? 1 : -1) * flick.height * 0.9)
            event.accepted = true
        }
    }
    Keys.onBackPressed: root.back()

    Flickable {
        id: flick
        // The statement is English in every language, so it reads left to right.
        LayoutMirroring.enabled: false
        LayoutMirroring.childrenInherit: true
        anchors.fill: parent
        contentHeight: column.implicitHeight + 48
        clip: true
        ScrollBar.vertical: ScrollBar {}
        ColumnLayout {
            id: column
            x: Math.max(20, (flick.width - width) / 2)
            y: 24
            width: Math.min(flick.width - 40, 720)
            spacing: 10
            Label {
                Layout.fillWidth: true
                visible: Texts.language !== "en"
                // In the person's language and direction, unlike the statement below.
                LayoutMirroring.enabled: Texts.rightToLeft
                text: Texts.get("legalInEnglish")
                color: Theme.grey
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
            }
            Button {
                Accessible.onPressAction: clicked()
                flat: false
                Material.background: "transparent"
                Material.elevation: 0
                highlighted: false
                icon.source: "qrc:/assets/icons/globe.svg"
                icon.color: Theme.brand
                text: Shell.websiteAddress
                // An address reads as it is typed, not in the style's capitals.
                font.capitalization: Font.MixedCase
                Accessible.name: text
                onClicked: Shell.openWebsite()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                FocusRing { radius: 20 }
                background: Rectangle {
                    implicitHeight: 40
                    radius: 20
                    color: parent.down ? Theme.paleBlue : "transparent"
                    border.color: parent.visualFocus ? Theme.brand : Theme.hairline
                    border.width: parent.visualFocus ? 2 : 1
                }
            }
            Text {
                // Takes its line from the start, so the button does not move when it arrives.
                Layout.minimumHeight: 18
                text: Shell.versionLine
                font.pixelSize: 12
                color: Theme.grey
            }
            Repeater {
                model: root.statement
                delegate: Column {
                    required property var modelData
                    Layout.fillWidth: true
                    Layout.topMargin: modelData.kind === "h" ? 14 : 0
                    spacing: 2
                    Text {
                        width: parent.width
                        visible: modelData.kind !== "p"
                        text: modelData.kind === "b" ? modelData.title : modelData.text
                        font.pixelSize: modelData.kind === "title" ? 21 : modelData.kind === "h" ? 15 : 14
                        font.weight: modelData.kind === "title" ? Font.Black
                                   : modelData.kind === "h" ? Font.ExtraBold : Font.Bold
                        color: Theme.text
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignLeft
                    }
                    Text {
                        width: parent.width
                        visible: modelData.kind === "b" || modelData.kind === "p"
                        text: modelData.text
                        font.pixelSize: 14
                        color: modelData.kind === "b" ? Theme.grey : Theme.text
                        lineHeight: modelData.kind === "b" ? 1.45 : 1.25
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignLeft
                    }
                }
            }
        }
    }
}
