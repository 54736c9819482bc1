import QtQuick
import Trovane.App
import QtQuick.Layouts

// What an empty list shows: a large photo-library icon, a title and a message. Hidden,
// its texts leave the screen reader's tree.
ColumnLayout {
    property string title
    property string message
    spacing: 10
    Icon {
        Layout.alignment: Qt.AlignHCenter
        iconName: "photo_library"
        size: 56
        color: Theme.brand
    }
    Text {
        Layout.fillWidth: true
        text: parent.title
        Accessible.ignored: !visible
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        font.pixelSize: 17
        font.weight: Font.Black
        color: Theme.text
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }
    Text {
        Layout.fillWidth: true
        text: parent.message
        Accessible.ignored: !visible
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        color: Theme.grey
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }
}
