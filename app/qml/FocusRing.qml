import QtQuick
import Trovane.App

// The ring around a control reached with the keyboard. The style's own focus look (a
// faint ripple) cannot be found by eye on flat and icon-only buttons.
Rectangle {
    property Item control: parent
    property color ringColor: Theme.brand
    readonly property bool shown: control !== null
                                  && (control.visualFocus !== undefined ? control.visualFocus : control.activeFocus)
    objectName: "focusRing"
    anchors.fill: parent
    anchors.margins: 1
    radius: 8
    color: "transparent"
    border.width: 2
    border.color: ringColor
    visible: shown
}
