import QtQuick
import Trovane.App
import QtQuick.Controls

// A flat button in sentence case (the style writes button labels in capitals), with the
// ring the keyboard needs and the Press a screen reader sends.
Button {
    flat: true
    font.capitalization: Font.MixedCase
    Accessible.name: text
    Accessible.onPressAction: clicked()
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    FocusRing {}
}
