import QtQuick
import Trovane.App
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// "Find Trovane devices": nearby receivers heard over Bluetooth. Picking one pairs
// with it as a scanned code would. The scan runs while the page is shown.
Page {
    id: root
    // HomeScreen.bleScanner: scanning, waitingHint, errorText, foundNames, start(), stop(), recordText(i).
    required property var scanner
    // The record's JSON text of the device picked; the caller pairs with it.
    signal picked(string record)
    signal back()

    title: Texts.get("bleTitle")
    Accessible.name: title
    background: Rectangle { color: Theme.background }

    Component.onCompleted: if (scanner) scanner.start()
    Component.onDestruction: if (scanner) scanner.stop()
    Keys.onEscapePressed: root.back()

    header: ToolBar {
        Material.background: "white"
        RowLayout {
            anchors.fill: parent
            ToolButton {
                Accessible.onPressAction: clicked()
                objectName: "bleBack"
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
            }
            Label {
                Layout.fillWidth: true
                text: root.title
                font.pixelSize: 20
                horizontalAlignment: Text.AlignLeft
                elide: Text.ElideRight
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        Icon {
            Layout.alignment: Qt.AlignHCenter
            iconName: "bluetooth_searching"
            size: 48
            color: Theme.brand
        }
        Label {
            Layout.fillWidth: true
            text: Texts.get("bleScanning")
            font.pixelSize: 20
            font.weight: Font.DemiBold
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Label {
            Layout.fillWidth: true
            text: Texts.get("bleHint")
            color: Theme.grey
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Rectangle {
            Layout.fillWidth: true
            visible: root.scanner && root.scanner.waitingHint && !root.scanner.errorText
            implicitHeight: waitingText.implicitHeight + 24
            radius: 8
            color: Theme.paleBlue
            Label {
                id: waitingText
                anchors.fill: parent
                anchors.margins: 12
                text: Texts.get("bleWaiting")
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
            }
        }
        Label {
            Layout.fillWidth: true
            visible: root.scanner && root.scanner.errorText !== ""
            // The toolkit's own reason is in English: it goes to the log, this says it in the
            // person's language.
            text: root.scanner && root.scanner.errorText.length > 0 ? Texts.get("bleUnavailable") : ""
            color: Theme.danger
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Button {
            Accessible.onPressAction: clicked()
            Layout.alignment: Qt.AlignHCenter
            visible: root.scanner && root.scanner.errorText !== ""
            flat: true
            icon.source: "qrc:/assets/icons/refresh.svg"
            text: Texts.get("actionTryAgain")
            Accessible.name: text
            onClicked: root.scanner.start()
        }
        ListView {
            id: found
            // On a wide window the arrow stays near the name it belongs to.
            Layout.fillWidth: true
            Layout.maximumWidth: 640
            Layout.alignment: Qt.AlignHCenter
            Layout.fillHeight: true
            clip: true
            model: root.scanner ? root.scanner.foundNames : []
            activeFocusOnTab: true
            keyNavigationEnabled: true
            delegate: ItemDelegate {
                Accessible.onPressAction: clicked()
                required property int index
                required property string modelData
                width: ListView.view.width
                text: modelData
                Accessible.name: modelData + ", " + Texts.get("readyToConnect")
                contentItem: RowLayout {
                    spacing: 16
                    Icon { iconName: "bluetooth"; color: Theme.brand }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label { Layout.fillWidth: true; text: modelData; elide: Text.ElideRight; horizontalAlignment: Text.AlignLeft }
                        Label { Layout.fillWidth: true; text: Texts.get("readyToConnect"); color: Theme.grey; horizontalAlignment: Text.AlignLeft }
                    }
                    Icon { iconName: "chevron"; mirror: Texts.rightToLeft }
                }
                onClicked: root.picked(root.scanner.recordText(index))
                Keys.onReturnPressed: clicked()
            }
            BusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: found.count === 0 && root.scanner && root.scanner.scanning
                running: visible
            }
        }
    }
}
