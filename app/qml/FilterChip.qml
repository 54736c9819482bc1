import QtQuick
import Trovane.App
import QtQuick.Controls

// One filter chip: a category and how many files it holds; the chosen one is marked.
Button {
    id: chip
    Accessible.onPressAction: clicked()
    property string label
    property int count
    // Marked by its owner's choice alone: a tap chooses, it never unmarks by itself.
    checkable: false
    Accessible.role: Accessible.RadioButton
    Accessible.checkable: true
    Accessible.checked: checked
    text: label + "  " + count
    font.capitalization: Font.MixedCase
    implicitHeight: 34
    leftPadding: 14
    rightPadding: 14
    Accessible.name: text
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    background: Rectangle {
        radius: 17
        color: chip.checked ? Theme.paleBlue : "transparent"
        border.width: chip.checked ? 0 : 1
        border.color: Theme.hairline
    }
    FocusRing { anchors.margins: 0; radius: 17 }
    contentItem: Text {
        text: chip.text
        font.pixelSize: 13
        font.weight: chip.checked ? Font.Bold : Font.Normal
        color: chip.checked ? Theme.brand : Theme.text
        verticalAlignment: Text.AlignVCenter
    }
}
