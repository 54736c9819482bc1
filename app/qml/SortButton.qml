import QtQuick
import Trovane.App
import QtQuick.Controls

// The order of a file list: the button names the order in effect and opens the six
// orders to choose from. Folders stay first in every order.
TextButton {
    id: root
    // FileSortKey values: 0 name, 1 date, 2 size.
    property int sortKey: 1
    property bool descending: true
    signal chosen(int sortKey, bool descending)

    readonly property var orders: [
        { sortKey: 1, descending: true, key: "sortDateDescending" },
        { sortKey: 1, descending: false, key: "sortDateAscending" },
        { sortKey: 0, descending: false, key: "sortNameAscending" },
        { sortKey: 0, descending: true, key: "sortNameDescending" },
        { sortKey: 2, descending: true, key: "sortSizeDescending" },
        { sortKey: 2, descending: false, key: "sortSizeAscending" }
    ]
    function isCurrent(order) {
        return order.sortKey === root.sortKey && order.descending === root.descending
    }
    readonly property var current: orders.find(order => isCurrent(order)) || orders[0]

    objectName: "sortButton"
    text: Texts.get(current.key)
    Accessible.name: Texts.get("tooltipSort") + ": " + text
    icon.source: "qrc:/assets/icons/sort.svg"
    icon.width: 18
    icon.height: 18
    icon.color: Theme.text
    implicitHeight: 36
    leftPadding: 8
    rightPadding: 8
    onClicked: menu.open()

    CardMenu {
        id: menu
        y: root.height
        Instantiator {
            model: root.orders
            delegate: MenuItem {
                required property var modelData
                text: Texts.get(modelData.key)
                checkable: true
                checked: root.isCurrent(modelData)
                // One order of six: a tick beside the one in effect, not a box on each.
                indicator: Icon {
                    x: parent.mirrored ? parent.width - width - 14 : 14
                    anchors.verticalCenter: parent.verticalCenter
                    visible: parent.checked
                    iconName: "check"
                    size: 20
                    color: Theme.brand
                }
                Accessible.onPressAction: triggered()
                onTriggered: root.chosen(modelData.sortKey, modelData.descending)
            }
            onObjectAdded: (index, object) => menu.insertItem(index, object)
            onObjectRemoved: (index, object) => menu.removeItem(object)
        }
    }
}
