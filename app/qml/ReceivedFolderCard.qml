import QtQuick
import Trovane.App
import QtQuick.Controls
import QtQuick.Layouts

// Where received files are saved, and the way to choose another folder.
Rectangle {
    id: root
    readonly property var home: Shell.home
    implicitHeight: row.implicitHeight + 24
    radius: 14
    color: Theme.card
    border.color: Theme.hairline

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        spacing: 10
        Icon { Layout.alignment: Qt.AlignTop; iconName: "folder"; size: 22; color: Theme.brand }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                Layout.fillWidth: true
                text: Texts.get("receivedFolderHeading")
                font.weight: Font.Bold
                color: Theme.text
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
            }
            PathText {
                Layout.fillWidth: true
                visible: root.home !== null && root.home.receivingFolderKnown
                path: visible ? root.home.receivingFolderPath : ""
            }
            Text {
                Layout.fillWidth: true
                visible: !(root.home !== null && root.home.receivingFolderKnown)
                text: Texts.get("receivedFolderLoading")
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: !visible
                font.pixelSize: 12
                color: Theme.grey
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
            }
        }
        Button {
            Accessible.onPressAction: clicked()
            objectName: "receivedFolderChangeButton"
            Layout.alignment: Qt.AlignVCenter
            text: Texts.get("actionChange")
            icon.source: "qrc:/assets/icons/edit.svg"
            icon.width: 18
            icon.height: 18
            flat: true
            font.capitalization: Font.MixedCase
            Accessible.name: text + ", " + Texts.get("receivedFolderHeading")
            onClicked: root.home.changeReceivedFolder()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            FocusRing {}
        }
    }
}
