import QtQuick
import Trovane.App
import QtQuick.Layouts

// The top bar's pill: whether this device accepts files, and under which name. Given
// less room than it asks for, it drops the words "receiving on/off" first (the icon
// still tells it) and then shortens the name.
Rectangle {
    id: root
    readonly property bool on: Shell.home !== null && Shell.home.receivingLive
    readonly property string name: Shell.home && Shell.home.deviceName ? Shell.home.deviceName : Texts.get("badgeThisDevice")
    readonly property string status: Texts.get(on ? "badgeReceivingOn" : "badgeReceivingOff")
    readonly property string separatedStatus: " · " + status
    // Room for the words beside the icon and the capsule's padding.
    readonly property real available: width - 48
    readonly property bool showsStatus: available >= nameMetrics.advanceWidth + statusMetrics.advanceWidth

    objectName: "receivingIndicator"
    // Whole pixels: the top bar's layout gives it no more than a whole number, and a
    // fraction short the status words were dropped (in Japanese at 1280 wide).
    implicitWidth: Math.ceil(nameMetrics.advanceWidth + statusMetrics.advanceWidth) + 48
    implicitHeight: 32
    radius: height / 2
    color: "white"
    border.color: Theme.hairline
    Accessible.role: Accessible.StaticText
    Accessible.name: name + separatedStatus

    TextMetrics { id: nameMetrics; font: nameLabel.font; text: root.name }
    TextMetrics { id: statusMetrics; font: nameLabel.font; text: root.separatedStatus }

    Row {
        anchors.verticalCenter: parent.verticalCenter
        x: 10
        spacing: 6
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            iconName: root.on ? "sensor" : "sensor_off"
            size: 18
            color: root.on ? Theme.success : Theme.grey
        }
        Row {
            anchors.verticalCenter: parent.verticalCenter
            Text {
                id: nameLabel
                anchors.verticalCenter: parent.verticalCenter
                // A few letters at least, or the whole of a short name.
                visible: width >= Math.min(implicitWidth, 24)
                width: Math.max(0, Math.min(implicitWidth, root.available))
                text: root.name
                elide: Text.ElideRight
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: Theme.text
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                visible: root.showsStatus
                text: root.separatedStatus
                font: nameLabel.font
                color: Theme.text
            }
        }
    }
}
