import QtQuick
import Trovane.App

// The small brand image used in bars.
Image {
    property int size: 30
    source: "qrc:/assets/brand/trovane_mark.svg"
    sourceSize: Qt.size(size * 2, size * 2)
    width: size
    height: size
    implicitWidth: size
    implicitHeight: size
    smooth: true
    Accessible.role: Accessible.Graphic
    Accessible.name: "Trovane"
}
