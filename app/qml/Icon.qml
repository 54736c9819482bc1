import QtQuick
import Trovane.App
import QtQuick.Controls.impl

// One of Trovane's own line icons (assets/icons), tinted.
IconImage {
    property string iconName
    property int size: 24
    source: iconName ? "qrc:/assets/icons/" + iconName + ".svg" : ""
    sourceSize: Qt.size(size, size)
    width: size
    height: size
    color: Theme.text
    Accessible.ignored: true
}
