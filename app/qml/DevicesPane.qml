import QtQuick
import Trovane.App
import QtQuick.Layouts

// Paired devices: their empty state until the devices view is in.
Item {
    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 24, 420)
        spacing: 10
        Icon { Layout.alignment: Qt.AlignHCenter; iconName: "devices"; size: 44; color: Theme.brand }
        Text {
            Layout.fillWidth: true
            text: Texts.get("noDevicesYet")
            color: Theme.grey
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
    }
}
