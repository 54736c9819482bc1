import QtQuick
import Trovane.App
import QtQuick.Controls

// Segmented tabs of equal width over a few values. A tab whose blink function yields a
// state shows the transfers glyph instead of its icon.
Rectangle {
    id: root
    property var values: []
    property var selected
    property var labelFor: function (value) { return String(value) }
    property var iconFor: function (value) { return "" }
    property var blinkFor: null
    signal chosen(var value)

    implicitHeight: 44
    radius: 12
    color: "#E3E7F0"

    Row {
        id: row
        anchors.fill: parent
        anchors.margins: 4
        Repeater {
            model: root.values
            delegate: AbstractButton {
                id: tab
                Accessible.onPressAction: clicked()
                required property var modelData
                readonly property bool isSelected: modelData === root.selected
                readonly property var blink: root.blinkFor ? root.blinkFor(modelData) : null
                readonly property bool hasGlyph: blink !== null && blink !== undefined
                width: row.width / root.values.length
                height: row.height
                checkable: false
                checked: isSelected
                text: root.labelFor(modelData)
                Accessible.role: Accessible.PageTab
                Accessible.name: text
                Accessible.selected: isSelected
                Accessible.selectable: true
                focusPolicy: Qt.StrongFocus
                onClicked: root.chosen(modelData)
                Keys.onReturnPressed: root.chosen(modelData)
                Keys.onEnterPressed: root.chosen(modelData)

                background: Rectangle {
                    radius: 9
                    color: tab.isSelected ? "white" : "transparent"
                    Behavior on color { ColorAnimation { duration: 160; easing.type: Easing.OutCubic } }
                }
                FocusRing { anchors.margins: 0; radius: 9 }
                contentItem: Item {
                    Row {
                        anchors.centerIn: parent
                        width: Math.min(implicitWidth, tab.width - 16)
                        spacing: 8
                        Loader {
                            anchors.verticalCenter: parent.verticalCenter
                            sourceComponent: tab.hasGlyph ? glyph : plain
                            Component {
                                id: plain
                                Icon { iconName: root.iconFor(tab.modelData); size: 20; color: Theme.brand }
                            }
                            Component {
                                id: glyph
                                TransfersGlyph { blink: tab.blink; size: 20; baseColor: Theme.brand }
                            }
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.min(implicitWidth, tab.width - 16 - 28)
                            text: tab.text
                            font.bold: true
                            font.pixelSize: 14
                            // A long label ("Empfangene Dateien" on the narrowest desk) shrinks a
                            // little before it would be cut.
                            fontSizeMode: Text.HorizontalFit
                            minimumPixelSize: 11
                            color: tab.isSelected ? Theme.text : Theme.grey
                            elide: Text.ElideRight
                            Behavior on color { ColorAnimation { duration: 160; easing.type: Easing.OutCubic } }
                        }
                    }
                }
            }
        }
    }
}
