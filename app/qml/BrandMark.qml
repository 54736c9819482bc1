import QtQuick
import Trovane.App

// The brand mark: a document sheet with a folded corner inside two arcs that turn by
// `angle` (radians, clockwise). Drawn in a 1024-unit square scaled to `size`; the arcs
// are painted once and turned as a whole, so turning repaints nothing.
Item {
    id: root
    property real size: 260
    property real angle: 0
    width: size
    height: size
    Accessible.role: Accessible.Graphic
    Accessible.name: "Trovane"

    readonly property real unit: size / 1024

    Canvas {
        id: sheet
        anchors.fill: parent
        onWidthChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.scale(root.unit, root.unit)
            const w = 451.68, h = 370.3776, c = 0.34 * w
            const left = 512 - w / 2, right = 512 + w / 2, top = 512 - h / 2, bottom = 512 + h / 2
            ctx.lineWidth = 36
            ctx.lineCap = "round"
            ctx.lineJoin = "round"
            ctx.strokeStyle = "#326BFF"
            ctx.beginPath()
            ctx.moveTo(left, top + c)
            ctx.lineTo(left + c, top)
            ctx.lineTo(right - 0.2 * c, top)
            ctx.lineTo(right, top + 0.7 * c)
            ctx.lineTo(right, bottom)
            ctx.lineTo(left, bottom)
            ctx.closePath()
            ctx.stroke()
            ctx.strokeStyle = "#57E3B6"
            ctx.beginPath()
            ctx.moveTo(left, top + c)
            ctx.lineTo(left + c, top + c)
            ctx.moveTo(left + c, top)
            ctx.lineTo(left + c, top + c)
            ctx.stroke()
        }
    }

    Canvas {
        id: arcs
        anchors.fill: parent
        rotation: root.angle * 180 / Math.PI
        antialiasing: true
        smooth: true
        onWidthChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.scale(root.unit, root.unit)
            ctx.lineWidth = 58
            ctx.lineCap = "round"
            ctx.lineJoin = "round"
            const sweep = 5 * Math.PI / 4
            const blueStart = 2.670353755551324
            const mintStart = -0.47123889803846897
            ctx.strokeStyle = "#326BFF"
            ctx.beginPath()
            ctx.arc(512, 512, 361, blueStart, blueStart + sweep, false)
            ctx.stroke()
            ctx.strokeStyle = "#57E3B6"
            ctx.beginPath()
            ctx.arc(512, 512, 361, mintStart, mintStart + sweep, false)
            ctx.stroke()
        }
    }
}
