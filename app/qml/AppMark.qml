import QtQuick
import Trovane.App

// The small brand image used in bars.
Item {
    property int size: 30
    implicitWidth: size
    implicitHeight: size
    Accessible.role: Accessible.Graphic
    Accessible.name: "Trovane"
    Image {
        anchors.fill: parent
        source: "qrc:/assets/brand/trovane_mark.svg"
        sourceSize: Qt.size(parent.size * 2, parent.size * 2)
        smooth: true
    }
}
