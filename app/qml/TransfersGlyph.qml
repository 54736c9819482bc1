import QtQuick
import Trovane.App

// The transfers icon, blinking red while a transfer blink state is given.
Blinking {
    property var blink: null
    icon: "transfers"
    active: blink !== null && blink !== undefined && blink !== ""
    color: active ? Theme.danger : "transparent"
}
