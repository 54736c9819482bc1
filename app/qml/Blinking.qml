import QtQuick
import Trovane.App

// An icon that pulses while `active`: its opacity without a colour, its colour (and a
// glow) with one. Stands still when the system asks for reduced motion.
Item {
    id: root
    property bool active: false
    property string icon
    property int size: 24
    property color color: "transparent"
    property bool glow: false
    property color baseColor: Theme.text

    readonly property bool coloured: color.a > 0
    readonly property bool moving: active && !Shell.reducedMotion
    property real t: 0

    implicitWidth: size
    implicitHeight: size

    // Forward and back over 1100 ms; an animation already running keeps running.
    SequentialAnimation on t {
        running: root.moving
        loops: Animation.Infinite
        NumberAnimation { from: 0; to: 1; duration: 1100 }
        NumberAnimation { from: 1; to: 0; duration: 1100 }
        onRunningChanged: if (!running) root.t = 0
    }

    Rectangle {
        visible: root.glow && root.coloured && root.t > 0
        anchors.centerIn: parent
        width: root.size + 14 * root.t
        height: width
        radius: width / 2
        color: glyph.color
        opacity: 0.9 * 0.35 * root.t
    }

    Icon {
        id: glyph
        anchors.centerIn: parent
        iconName: root.icon
        size: root.size
        color: !root.coloured ? root.baseColor
             : (Shell.reducedMotion && root.active) ? root.color
             : Qt.rgba(root.baseColor.r + (root.color.r - root.baseColor.r) * root.t,
                       root.baseColor.g + (root.color.g - root.baseColor.g) * root.t,
                       root.baseColor.b + (root.color.b - root.baseColor.b) * root.t, 1)
        // Ease in and out from fully opaque to 0.2.
        opacity: root.coloured || !root.moving ? 1
               : 1 - 0.8 * (root.t < 0.5 ? 2 * root.t * root.t : 1 - Math.pow(-2 * root.t + 2, 2) / 2)
    }
}
