import QtQuick
import Trovane.App
import QtQuick.Layouts

// The top bar's pill: whether this device accepts files, and under which name. It
// shortens to the status alone, then to its icon, as the bar narrows.
Rectangle {
    id: root
    readonly property bool on: Shell.home !== null && Shell.home.receivingLive
    readonly property string name: Shell.home && Shell.home.deviceName ? Shell.home.deviceName : "This device"
    readonly property string status: "receiving " + (on ? "on" : "off")
    readonly property string longLabel: name + " · " + status
    // Room for the label beside the icon and the capsule's padding.
    readonly property real available: Layout.maximumWidth - 48
    readonly property string shown: {
        if (!(available > 0) || !isFinite(available))
            return ""
        if (longMetrics.advanceWidth <= available)
            return longLabel
        if (shortMetrics.advanceWidth <= available)
            return status
        return ""
    }

    implicitHeight: 32
    implicitWidth: row.implicitWidth + 20
    radius: height / 2
    color: "white"
    border.color: Theme.hairline
    Accessible.role: Accessible.StaticText
    Accessible.name: longLabel

    TextMetrics { id: longMetrics; font: label.font; text: root.longLabel }
    TextMetrics { id: shortMetrics; font: label.font; text: root.status }

    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 6
        Icon {
            iconName: root.on ? "sensor" : "sensor_off"
            size: 18
            color: root.on ? Theme.success : Theme.grey
        }
        Text {
            id: label
            visible: root.shown.length > 0
            text: root.shown
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: Theme.text
        }
    }
}
