import QtQuick
import Trovane.App
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// One-click Sync: the profiles, each with its run button, and the way to add one.
// A view only: every button calls the main state.
Rectangle {
    id: root
    readonly property var home: Shell.home
    implicitHeight: content.implicitHeight + 24
    radius: 14
    color: Theme.card
    border.color: Theme.hairline

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Icon { iconName: "sync"; size: 22; color: Theme.brand }
            Text {
                Layout.fillWidth: true
                text: Texts.get("syncCardTitle")
                Accessible.role: Accessible.Heading
                Accessible.name: text
                font.pixelSize: 15
                font.weight: Font.Bold
                color: Theme.text
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
            }
            CompactActionButton {
                objectName: "syncAddButton"
                iconName: "add"
                tip: Texts.get("syncAdd")
                onClicked: root.home.addSync()
            }
        }
        Text {
            Layout.fillWidth: true
            text: Texts.get("syncCardHint")
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            font.pixelSize: 12
            color: Theme.grey
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
        }
        Text {
            Layout.fillWidth: true
            visible: root.home !== null && root.home.syncProfileCount === 0
            text: Texts.get("syncEmpty")
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            // Out of the tree while hidden, so it is not read beside what replaced it.
            Accessible.ignored: !visible
            font.pixelSize: 12
            font.italic: true
            color: Theme.grey
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
        }
        Repeater {
            model: root.home ? root.home.syncProfiles : null
            delegate: Rectangle {
                id: tile
                required property string configId
                required property string title
                required property string source
                required property string deviceLine
                required property bool devicePaired
                required property bool canDelete
                required property bool canToggle
                required property string buttonText
                required property bool spinner
                Layout.fillWidth: true
                implicitHeight: tileRow.implicitHeight + 16
                radius: 10
                color: Theme.background
                Accessible.role: Accessible.Grouping
                Accessible.name: title + ", " + deviceLine

                // Where the profile's name and the one-click button do not both fit
                // whole (a side column, a phone, a longer language), the button goes
                // on a line of its own under them.
                GridLayout {
                    id: tileRow
                    readonly property real besideWidth: 34 + remove.implicitWidth + run.implicitWidth
                                                        + Math.min(titleText.implicitWidth, 200) + 3 * columnSpacing
                    anchors.fill: parent
                    anchors.margins: 8
                    columns: width < besideWidth ? 3 : 4
                    columnSpacing: 8
                    rowSpacing: 6
                    Rectangle {
                        implicitWidth: 34
                        implicitHeight: 34
                        radius: 8
                        color: Theme.paleBlue
                        Icon {
                            anchors.centerIn: parent
                            iconName: tile.source === "gallery" ? "photo_library" : "folder"
                            size: 20
                            color: Theme.brand
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 1
                        Text {
                            id: titleText
                            Layout.fillWidth: true
                            text: tile.title
                            font.weight: Font.Bold
                            color: Theme.text
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            horizontalAlignment: Text.AlignLeft
                        }
                        Text {
                            Layout.fillWidth: true
                            text: tile.deviceLine
                            font.pixelSize: 12
                            color: tile.devicePaired ? Theme.grey : Theme.danger
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            horizontalAlignment: Text.AlignLeft
                        }
                    }
                    CompactActionButton {
                        id: remove
                        iconName: "delete"
                        tip: Texts.get("syncDelete")
                        actionable: tile.canDelete
                        Accessible.description: tile.title
                        onClicked: root.home.deleteSync(tile.configId)
                    }
                    Button {
                        id: run
                        Accessible.onPressAction: clicked()
                        objectName: "syncRunButton"
                        enabled: tile.canToggle
                        text: tile.buttonText
                        font.capitalization: Font.MixedCase
                        highlighted: true
                        implicitHeight: 38
                        Layout.columnSpan: tileRow.columns === 3 ? 3 : 1
                        Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                        // Whole, in every language ("Resume Sync", "Sync fortsetzen"): the
                        // profile's name beside it gives way and is cut instead.
                        leftPadding: 10
                        rightPadding: 12
                        Accessible.name: text + ", " + tile.title
                        onClicked: root.home.toggleSync(tile.configId)
                        background: Rectangle {
                            radius: 19
                            color: run.enabled ? (run.down ? Qt.darker(Theme.brand, 1.15) : Theme.brand) : Theme.hairline
                            border.width: run.visualFocus ? 2 : 0
                            border.color: Theme.text
                        }
                        contentItem: RowLayout {
                            spacing: 6
                            Item {
                                implicitWidth: 18
                                implicitHeight: 18
                                Icon {
                                    anchors.centerIn: parent
                                    visible: !tile.spinner
                                    iconName: "sync"
                                    size: 18
                                    color: run.enabled ? "white" : Theme.grey
                                }
                                BusyIndicator {
                                    anchors.centerIn: parent
                                    visible: tile.spinner
                                    running: visible
                                    width: 22
                                    height: 22
                                    padding: 0
                                    Material.accent: "white"
                                }
                            }
                            Text {
                                Layout.fillWidth: true
                                text: run.text
                                font.pixelSize: 13
                                font.weight: Font.Bold
                                color: run.enabled ? "white" : Theme.grey
                                elide: Text.ElideRight
                            }
                        }
                    }
                }
            }
        }
    }
}
