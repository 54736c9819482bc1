import QtQuick
import Trovane.App
import QtQuick.Layouts

// A file list's filter chips and, at the end of the line, its action buttons. Where
// both do not fit on one line the chips take lines of their own above the buttons,
// wrapping as they must, so no chip word and no button is cut at the window's edge.
// The chips start at the reading side (in Arabic from the right).
GridLayout {
    id: root
    // The chips (a Repeater of FilterChip).
    default property alias chips: chipFlow.data
    // The buttons at the end of the line.
    property alias actions: actionRow.data
    // The chips side by side, unwrapped.
    readonly property real chipsLineWidth: {
        let total = 0
        let count = 0
        for (let i = 0; i < chipFlow.children.length; ++i) {
            const chip = chipFlow.children[i]
            if (chip.visible && chip.implicitWidth > 0) {
                total += chip.implicitWidth
                ++count
            }
        }
        return total + Math.max(0, count - 1) * chipFlow.spacing
    }
    readonly property bool oneLine: chipsLineWidth + columnSpacing + actionRow.implicitWidth <= width
    columns: oneLine ? 2 : 1
    columnSpacing: 6
    rowSpacing: 4

    Flow {
        id: chipFlow
        Layout.fillWidth: true
        spacing: 6
    }
    RowLayout {
        id: actionRow
        Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
        spacing: 6
    }
}
