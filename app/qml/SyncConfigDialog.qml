import QtQuick
import Trovane.App
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// Add Sync: one source (the whole photo library only where there is one), the folder
// for a folder source, and the device it goes to. The choices live in the main
// state's draft while the dialog is open; the folder picker is the program's own.
AppDialog {
    id: dialog
    readonly property var draft: Shell.home ? Shell.home.syncDraft : null
    width: Math.min(parent.width - 32, 480)
    height: Math.min(implicitHeight, parent.height - 32)
    title: Texts.get("syncAdd")

    onDraftChanged: {
        if (draft !== null)
            open()
        else
            close()
    }
    onRejected: if (draft) draft.cancel()
    onOpened: focusFirst(draft && draft.offersGallery ? galleryChoice : folderButton)

    contentItem: Flickable {
        implicitHeight: form.implicitHeight
        contentHeight: form.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        ColumnLayout {
            id: form
            width: parent.width
            spacing: 10
            Text {
                Layout.fillWidth: true
                text: Texts.get("syncChooseSource")
                color: Theme.grey
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
            }
            ButtonGroup { id: sources }
            RadioButton {
                id: galleryChoice
                visible: dialog.draft !== null && dialog.draft.offersGallery
                text: Texts.get("syncWholeMedia")
                ButtonGroup.group: sources
                checked: dialog.draft !== null && dialog.draft.source === 0
                Accessible.name: text
                onClicked: dialog.draft.source = 0
                FocusRing {}
            }
            RadioButton {
                id: folderChoice
                text: Texts.get("actionFolder")
                ButtonGroup.group: sources
                checked: dialog.draft !== null && dialog.draft.source === 1
                Accessible.name: text
                onClicked: dialog.draft.source = 1
                FocusRing {}
            }
            ColumnLayout {
                Layout.fillWidth: true
                visible: folderChoice.checked
                spacing: 4
                Button {
                    id: folderButton
                    Accessible.onPressAction: clicked()
                    objectName: "syncFolderButton"
                    text: dialog.draft && dialog.draft.folderPath.length > 0
                          ? Texts.get("syncChangeFolder") : Texts.get("syncChooseFolder")
                    icon.source: "qrc:/assets/icons/folder_open.svg"
                    font.capitalization: Font.MixedCase
                    Accessible.name: text
                    onClicked: dialog.draft.chooseFolder()
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    FocusRing {}
                }
                PathText {
                    Layout.fillWidth: true
                    visible: path.length > 0
                    path: dialog.draft ? dialog.draft.folderPath : ""
                    color: Theme.text
                }
            }
            Label {
                text: Texts.get("syncDeviceLabel")
                color: Theme.grey
                font.pixelSize: 12
            }
            ChoiceBox {
                id: device
                Layout.fillWidth: true
                model: dialog.draft ? dialog.draft.deviceNames : []
                currentIndex: dialog.draft ? dialog.draft.deviceIndex : -1
                Accessible.name: Texts.get("syncDeviceLabel")
                onActivated: index => dialog.draft.deviceIndex = index
                delegate: ItemDelegate {
                    Accessible.onPressAction: clicked()
                    required property string modelData
                    required property int index
                    width: device.width
                    text: modelData
                    contentItem: Text { text: modelData; elide: Text.ElideRight; color: Theme.text; horizontalAlignment: Text.AlignLeft }
                }
                contentItem: Text {
                    leftPadding: 12
                    rightPadding: device.indicator.width
                    text: device.displayText
                    elide: Text.ElideRight
                    color: Theme.text
                    verticalAlignment: Text.AlignVCenter
                    horizontalAlignment: Text.AlignLeft
                }
            }
        }
    }

    footer: DialogFooter {
        TextButton {
            text: Texts.get("actionCancel")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        PaneButton {
            objectName: "syncCreateButton"
            text: Texts.get("syncAdd")
            enabled: dialog.draft !== null && dialog.draft.canCreate
            primary: true
            onClicked: dialog.draft.create()
        }
    }
    // Enter adds the Sync once it can be added.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: dialog.visible && dialog.draft !== null && dialog.draft.canCreate
        onActivated: dialog.draft.create()
    }
}
