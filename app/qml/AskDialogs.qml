import QtQuick
import Trovane.App
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// Answers the user port: each ask becomes a dialog, one at a time, in the order asked.
// Enter takes the default answer, Escape dismisses.
Item {
    id: root
    property var queue: []
    property var current: null

    function showNext() {
        if (current !== null || queue.length === 0)
            return
        current = queue.shift()
        queueChanged()
        dialog.open()
    }
    function finish(value) {
        if (current === null)
            return
        const id = current.id
        current = null
        dialog.close()
        Shell.port.answer(id, value)
        Qt.callLater(showNext)
    }
    function accept() {
        if (current === null)
            return
        switch (current.kind) {
        case "error": finish(true); break
        case "yesNo": finish(true); break
        case "choice": finish(choices.currentIndex >= 0 ? choices.currentIndex : undefined); break
        case "text": finish(field.text); break
        }
    }

    Connections {
        target: Shell.port
        function onAsked(id, kind, content) {
            if (kind === "scan")
                return // the scanner page answers it
            root.queue.push({ id: id, kind: kind, content: content })
            root.showNext()
        }
        // Answered elsewhere (a desktop notification's button): its dialog goes.
        function onAnswered(id) {
            if (root.current !== null && root.current.id === id) {
                root.current = null
                dialog.close()
                Qt.callLater(root.showNext)
            } else {
                root.queue = root.queue.filter(ask => ask.id !== id)
            }
        }
    }

    AppDialog {
        id: dialog
        objectName: "askDialog"
        readonly property var c: root.current ? root.current.content : ({})
        readonly property string kind: root.current ? root.current.kind : ""
        width: Math.min(parent.width - 32, 520)
        title: dialog.kind === "error" ? (dialog.c.title || Texts.get("errorDialogTitle")) : (dialog.c.title || "")
        titleIcon: dialog.kind === "error" ? "error" : ""
        titleIconColor: Theme.danger
        onRejected: root.finish(dialog.kind === "error" ? true : undefined)
        onOpened: {
            if (dialog.kind === "text") {
                dialog.focusFirst(field)
                field.selectAll()
            } else if (dialog.kind === "choice") {
                dialog.focusFirst(choices)
            } else {
                dialog.focusFirst(defaultButton)
            }
        }

        contentItem: Flickable {
            implicitHeight: Math.min(body.implicitHeight, 420)
            contentHeight: body.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            ColumnLayout {
                id: body
                width: parent.width
                spacing: 12
                Label {
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: dialog.kind === "error" ? (dialog.c.message || "") : (dialog.c.body || "")
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignLeft
                }
                TextEdit {
                    // The error's own text, selectable so it can be copied.
                    Layout.fillWidth: true
                    visible: dialog.kind === "error" && (dialog.c.details || "").length > 0
                    text: dialog.c.details || ""
                    readOnly: true
                    selectByMouse: true
                    wrapMode: Text.Wrap
                    color: Theme.grey
                    font.family: "monospace"
                    horizontalAlignment: Text.AlignLeft
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Label {
                    visible: dialog.kind === "error"
                    text: dialog.c.heading || ""
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    horizontalAlignment: Text.AlignLeft
                }
                Label {
                    Layout.fillWidth: true
                    visible: dialog.kind === "error"
                    text: dialog.c.suggestedAction || ""
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignLeft
                }
                ListView {
                    id: choices
                    visible: dialog.kind === "choice"
                    Layout.fillWidth: true
                    implicitHeight: contentHeight
                    interactive: false
                    model: dialog.kind === "choice" ? dialog.c.labels : []
                    currentIndex: 0
                    keyNavigationEnabled: true
                    Keys.onReturnPressed: root.accept()
                    Keys.onEnterPressed: root.accept()
                    Accessible.role: Accessible.List
                    Accessible.name: dialog.c.title || ""
                    delegate: ItemDelegate {
                        Accessible.onPressAction: clicked()
                        required property int index
                        required property string modelData
                        width: ListView.view.width
                        text: modelData
                        highlighted: ListView.isCurrentItem
                        Accessible.name: modelData
                        onClicked: root.finish(index)
                    }
                }
                TextField {
                    id: field
                    visible: dialog.kind === "text"
                    Layout.fillWidth: true
                    text: dialog.kind === "text" ? (dialog.c.initialText || "") : ""
                    placeholderText: dialog.c.hint || ""
                    // From the reading side, whatever the script of the name (a Latin
                    // name in Arabic started at the left).
                    horizontalAlignment: TextInput.AlignLeft
                    Accessible.name: dialog.c.title || ""
                    onAccepted: root.accept()
                }
                Label {
                    visible: dialog.kind === "text" && (dialog.c.helperText || "").length > 0
                    text: dialog.c.helperText || ""
                    font.pixelSize: 12
                    color: Theme.grey
                    horizontalAlignment: Text.AlignLeft
                }
            }
        }

        footer: DialogFooter {
            TextButton {
                objectName: "askErrorActionButton"
                visible: dialog.kind === "error" && (dialog.c.actionLabel || "").length > 0
                text: dialog.c.actionLabel || ""
                onClicked: root.finish("action")
            }
            TextButton {
                visible: dialog.kind === "yesNo" || dialog.kind === "text" || dialog.kind === "choice"
                text: dialog.kind === "yesNo" ? (dialog.c.noLabel || "")
                    : dialog.kind === "text" ? (dialog.c.cancelLabel || "")
                    : Texts.get("actionCancel")
                onClicked: root.finish(dialog.kind === "yesNo" ? false : undefined)
            }
            PaneButton {
                id: defaultButton
                objectName: "askDefaultButton"
                visible: dialog.kind !== "choice"
                primary: true
                danger: dialog.c.destructive === true
                text: dialog.kind === "error" ? (dialog.c.closeLabel || Texts.get("actionOk"))
                    : dialog.kind === "yesNo" ? (dialog.c.yesLabel || "")
                    : (dialog.c.acceptLabel || "")
                onClicked: root.accept()
            }
        }
    }
}
