import QtQuick
import Trovane.App

// A device's platform as an icon in a round badge.
Rectangle {
    id: root
    property string platform
    property int size: 40
    implicitWidth: size
    implicitHeight: size
    radius: size / 2
    color: Theme.paleBlue
    Accessible.ignored: true

    function iconFor(platform) {
        switch ((platform || "").toLowerCase()) {
        case "android": return "android"
        case "ios": return "phone"
        case "macos": return "laptop"
        case "windows": return "desktop"
        case "linux": return "terminal"
        case "web": return "globe"
        default: return "devices_other"
        }
    }

    Icon {
        anchors.centerIn: parent
        iconName: root.iconFor(root.platform)
        size: Math.round(root.size * 0.55)
        color: Theme.brand
    }
}
