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

    Dialog {
        id: dialog
        readonly property var c: root.current ? root.current.content : ({})
        readonly property string kind: root.current ? root.current.kind : ""
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 520)
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape
        // Drawn here: without a GPU Material's own dialog surface is lost with its shadow.
        background: Rectangle { color: Theme.card; radius: 16 }
        onRejected: root.finish(dialog.kind === "error" ? true : undefined)
        onOpened: {
            if (dialog.kind === "text") {
                field.forceActiveFocus()
                field.selectAll()
            } else if (dialog.kind === "choice") {
                choices.forceActiveFocus()
            } else {
                defaultButton.forceActiveFocus()
            }
        }

        header: RowLayout {
            spacing: 10
            Item { width: 14 }
            Icon {
                visible: dialog.kind === "error"
                iconName: "error"
                color: Theme.danger
                Layout.topMargin: 20
            }
            Label {
                Layout.fillWidth: true
                Layout.topMargin: 20
                Layout.rightMargin: 24
                text: dialog.kind === "error" ? (dialog.c.title || qsTranslate("QMessageBox", "Alert")) : (dialog.c.title || "")
                font.pixelSize: 20
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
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

        footer: DialogButtonBox {
            Button {
                visible: dialog.kind === "yesNo" || dialog.kind === "text" || dialog.kind === "choice"
                flat: true
                text: dialog.kind === "yesNo" ? (dialog.c.noLabel || "")
                    : dialog.kind === "text" ? (dialog.c.cancelLabel || "")
                    : qsTranslate("QPlatformTheme", "Cancel")
                Accessible.name: text
                onClicked: root.finish(dialog.kind === "yesNo" ? false : undefined)
            }
            Button {
                id: defaultButton
                objectName: "askDefaultButton"
                visible: dialog.kind !== "choice"
                flat: true
                highlighted: true
                Material.accent: dialog.c.destructive ? Theme.danger : Theme.brand
                text: dialog.kind === "error" ? (dialog.c.closeLabel || "OK")
                    : dialog.kind === "yesNo" ? (dialog.c.yesLabel || "")
                    : (dialog.c.acceptLabel || "")
                Accessible.name: text
                onClicked: root.accept()
                Keys.onReturnPressed: root.accept()
                Keys.onEnterPressed: root.accept()
            }
        }
    }
}
