import QtQuick
import Trovane.App

// The transfers icon, blinking red while a transfer blink state is given.
Blinking {
    // 0: none; in flight or just finished: blinking.
    property int blink: 0
    icon: "transfers"
    active: blink > 0
    color: active ? Theme.danger : "transparent"
}
