import QtQuick
import Trovane.App
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// This device's receive code: the other device scans it from inside Trovane.
AppDialog {
    id: root
    readonly property var home: Shell.home
    readonly property real windowWidth: parent ? parent.width : 0
    readonly property real windowHeight: parent ? parent.height : 0
    // Comfortable on a tablet or a computer, as wide as fits on a phone.
    readonly property int codeSide: {
        const side = Math.min(windowWidth, windowHeight) >= 600 ? 240 : windowWidth - 140
        return Math.max(160, Math.min(360, Math.floor(side)))
    }

    width: Math.min(windowWidth - 16, 420)
    title: Texts.get("receiveTitle")
    closable: true
    onOpened: focusFirst(closeButton)

    contentItem: ColumnLayout {
        spacing: 12
        Label {
            Layout.fillWidth: true
            text: Texts.get("receiveHint")
            color: Theme.grey
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
        }
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            // Around the code as drawn: whole pixels per module may leave it a little smaller.
            implicitWidth: (code.drawnSide > 0 ? code.drawnSide : root.codeSide) + 24
            implicitHeight: implicitWidth
            radius: 16
            color: "white"
            border.color: Theme.hairline
            QrCode {
                id: code
                objectName: "receiveCode"
                // Wider than its panel when the code is drawn smaller; only the code
                // paints. Whole-pixel positions keep the module edges sharp.
                x: Math.round((parent.width - width) / 2)
                y: Math.round((parent.height - height) / 2)
                width: root.codeSide
                height: root.codeSide
                // The code reads left to right whatever the language.
                LayoutMirroring.enabled: false
                text: root.home ? root.home.localRecord : ""
                Accessible.role: Accessible.Graphic
                Accessible.name: Texts.get("showReceiveCode")
                // What the code holds, for whoever cannot see it: a screen reader
                // user can copy the record to the other device instead.
                Accessible.description: text
            }
        }
        Label {
            Layout.fillWidth: true
            text: root.home ? root.home.localRecordName : ""
            font.pixelSize: 16
            font.weight: Font.Bold
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
        }
        PaneButton {
            id: closeButton
            Layout.fillWidth: true
            primary: true
            text: Texts.get("actionClose")
            onClicked: root.close()
        }
        TextButton {
            Layout.alignment: Qt.AlignHCenter
            Material.foreground: Theme.danger
            icon.source: "qrc:/assets/icons/restart.svg"
            icon.color: Theme.danger
            icon.width: 18; icon.height: 18
            text: Texts.get("resetAction")
            onClicked: {
                root.close()
                if (root.home)
                    root.home.resetConnection()
            }
        }
    }
}
