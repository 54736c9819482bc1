import QtQuick
import Trovane.App
import QtQuick.Controls
import QtQuick.Layouts
import QtMultimedia

// Reads another device's receive code with the camera, or from a picture of it (a
// computer often has no camera; a screenshot of the code works as well).
// done(text) comes once: with the code's text, or "" when the person went back.
Rectangle {
    id: root
    signal done(string text)
    property bool finished: false
    property string message: ""
    color: "black"
    focus: true

    function finish(text) {
        if (finished)
            return
        finished = true
        scanner.stop()
        done(text)
    }
    function openPicked(path) {
        if (!scanner.scanFile(path))
            message = Texts.get("scanNothingFound")
    }

    Keys.onEscapePressed: finish("")
    Keys.onBackPressed: finish("")
    Component.onCompleted: {
        scanner.videoSink = preview.videoSink
        scanner.start()
        forceActiveFocus()
    }

    QrScanner {
        id: scanner
        onFound: text => root.finish(text)
        onNothingFound: root.message = Texts.get("scanNothingFound")
    }
    Connections {
        target: Shell.home
        function onCodeImagePicked(path) { root.openPicked(path) }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 56
            color: "black"
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 4
                anchors.rightMargin: 12
                spacing: 8
                ToolButton {
                    Accessible.onPressAction: clicked()
                    objectName: "scannerBack"
                    icon.source: "qrc:/assets/icons/close.svg"
                    icon.color: "white"
                    text: Texts.get("actionClose")
                    display: AbstractButton.IconOnly
                    Accessible.name: text
                    onClicked: root.finish("")
                }
                Text {
                    Layout.fillWidth: true
                    text: Texts.get("scanTitle")
                    color: "white"
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignLeft
                }
            }
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            VideoOutput {
                id: preview
                anchors.fill: parent
                fillMode: VideoOutput.PreserveAspectCrop
                visible: scanner.cameraAvailable
            }
            // Where to hold the code; it does not take touches.
            Rectangle {
                anchors.centerIn: parent
                width: 260
                height: 260
                radius: 18
                color: "transparent"
                border.color: "white"
                border.width: 3
                visible: scanner.cameraAvailable
            }
            ColumnLayout {
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 420)
                visible: !scanner.cameraAvailable
                spacing: 12
                Icon { Layout.alignment: Qt.AlignHCenter; iconName: "camera_off"; size: 48; color: "white" }
                Text {
                    objectName: "noCameraText"
                    Layout.fillWidth: true
                    text: Texts.get("scanNoCamera")
                    color: "white"
                    font.pixelSize: 15
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                }
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 10
            Text {
                Layout.fillWidth: true
                visible: scanner.cameraAvailable
                text: Texts.get("scanHint")
                color: "white"
                font.pixelSize: 14
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
            Text {
                objectName: "scanMessage"
                Layout.fillWidth: true
                visible: root.message.length > 0
                text: root.message
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                // Out of the tree while hidden, so it is not read beside what replaced it.
                Accessible.ignored: !visible
                color: "#FFB4A9"
                font.pixelSize: 13
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 10
                PaneButton {
                    objectName: "openPicture"
                    iconName: "image"
                    text: Texts.get("scanOpenImage")
                    onClicked: {
                        root.message = ""
                        if (Shell.home)
                            Shell.home.pickCodeImage()
                    }
                }
                PaneButton {
                    objectName: "pastePicture"
                    iconName: "paste"
                    text: Texts.get("scanPasteImage")
                    onClicked: {
                        root.message = ""
                        if (!scanner.scanClipboard())
                            root.message = Texts.get("scanClipboardEmpty")
                    }
                }
            }
        }
    }
    // Ctrl+V pastes a screenshot of a code.
    Shortcut {
        sequences: [StandardKey.Paste]
        onActivated: {
            root.message = ""
            if (!scanner.scanClipboard())
                root.message = Texts.get("scanClipboardEmpty")
        }
    }
}
