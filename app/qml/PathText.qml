import QtQuick
import Trovane.App

// A folder's path on one line, shortened in the middle so both its start and its last
// folder show. It reads left to right in every language: isolated, a right-to-left
// line cannot turn "/root" into "root/".
Text {
    property string path
    text: path.length > 0 ? "\u2066" + path + "\u2069" : ""
    font.pixelSize: 12
    color: Theme.grey
    maximumLineCount: 1
    elide: Text.ElideMiddle
    horizontalAlignment: Text.AlignLeft
    Accessible.role: Accessible.StaticText
    Accessible.name: path
}
