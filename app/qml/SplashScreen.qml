import QtQuick
import Trovane.App

// Shown while start-up runs: the brand mark turning once every 1.8 s on a dark
// gradient; still when the system asks for reduced motion.
Item {
    id: root
    Accessible.role: Accessible.Pane
    Accessible.name: "Trovane"

    Rectangle {
        anchors.fill: parent
        color: "#0A1220"
    }
    // A radial glow from the top edge, left of centre.
    Canvas {
        anchors.fill: parent
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            const cx = width * 0.2, cy = 0
            const r = 1.4 * Math.min(width, height)
            const gradient = ctx.createRadialGradient(cx, cy, 0, cx, cy, r)
            gradient.addColorStop(0, "#1C2A4C")
            gradient.addColorStop(0.62, "#0A1220")
            gradient.addColorStop(1, "#0A1220")
            ctx.fillStyle = gradient
            ctx.fillRect(0, 0, width, height)
        }
    }

    BrandMark {
        id: mark
        anchors.centerIn: parent
        size: Math.min(0.6 * root.width, 0.5 * root.height, 260)
        NumberAnimation on angle {
            running: !Shell.reducedMotion && root.visible
            from: 0
            to: 2 * Math.PI
            duration: 1800
            loops: Animation.Infinite
            onRunningChanged: if (!running) mark.angle = 0
        }
    }
}
