import QtQuick
import Trovane.App

// A file name on one bold line, shortened in the middle so its start and extension show.
Text {
    id: root
    property string fullText
    font.bold: true
    maximumLineCount: 1
    text: Shell.middleEllipsis(fullText, font, width)
    Accessible.name: fullText
}
