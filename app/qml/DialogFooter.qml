import QtQuick
import Trovane.App
import QtQuick.Controls

// A dialog's buttons, on the dialog's own card (the style's footer is a grey band with
// square corners), clear of its edges.
DialogButtonBox {
    padding: 16
    topPadding: 8
    spacing: 8
    background: null
}
