import QtQuick

// Closed, a popup leaves the window's item tree, as it was before it first opened: a
// screen reader would otherwise still list its controls, only marked hidden. Opening
// it puts it back on the window's overlay.
Connections {
    function onClosed() {
        const surface = target.contentItem ? target.contentItem.parent : null
        if (surface)
            surface.parent = null
    }
}
