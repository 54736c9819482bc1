pragma Singleton
import QtQuick
import Trovane.App

// The few colours and sizes every screen shares.
QtObject {
    readonly property color brand: "#326BFF"
    readonly property color mint: "#57E3B6"
    readonly property color background: "#F7F8FC"
    readonly property color side: "#EEF1F8"
    readonly property color card: "#FFFFFF"
    readonly property color text: "#1B2233"
    readonly property color grey: "#687086"
    readonly property color hairline: "#DDE1EA"
    readonly property color paleBlue: "#E6EDFF"
    readonly property color success: "#1E9E5A"
    readonly property color danger: "#D93636"
    readonly property int sideWidth: 348
}
