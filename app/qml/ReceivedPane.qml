import QtQuick
import Trovane.App

// Received files: shows the received listing's empty state until that view is in.
Item {
    BrowserEmpty {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        title: Texts.get("receivedEmpty")
        message: Texts.get("receivedEmptyHint")
    }
}
