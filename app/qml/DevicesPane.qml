import QtQuick
import Trovane.App
import QtQuick.Controls
import QtQuick.Layouts

// Finding, pairing and choosing devices, and the receiving switch.
Flickable {
    id: root
    // Horizontal margin: the phone tab's own, or none where the side column has its own.
    property real margin: 16
    contentHeight: column.implicitHeight + 32
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    ColumnLayout {
        id: column
        x: root.margin
        y: 16
        width: root.width - 2 * root.margin
        spacing: 14
        DeviceDiscoveryActions { Layout.fillWidth: true }
        ReceivingStrip { Layout.fillWidth: true }
        DeviceList { Layout.fillWidth: true }
        AnyDeviceNote { Layout.fillWidth: true; card: true }
    }
}
