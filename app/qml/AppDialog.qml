import QtQuick
import Trovane.App
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The one look of the window's dialogs: a white card rounded all round, the title (with
// an icon before it and a close button after it where a dialog asks for them) and a
// footer of mixed-case buttons on the same card. The surface is drawn here: the style's
// raised surfaces are shadow layers the software renderer drops, which left dialogs
// see-through. The title is the dialog's accessible name.
Dialog {
    id: root
    property bool closable: false
    property string titleIcon
    property color titleIconColor: Theme.brand
    // The close button, for dialogs that start there.
    readonly property Item closeIconButton: closeIcon

    // Where the keyboard starts once the dialog is open, with its ring showing: a
    // dialog opened with the keyboard is walked with it, and the ring says where
    // Enter and Space go.
    function focusFirst(item) {
        item.forceActiveFocus(Qt.TabFocusReason)
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    padding: 20
    topPadding: 12
    background: Rectangle {
        color: Theme.card
        radius: 16
        border.color: Theme.hairline
    }
    Overlay.modal: Rectangle { color: "#661B2233" }
    LeaveTreeWhenClosed { target: root }

    header: RowLayout {
        spacing: 10
        Icon {
            visible: root.titleIcon.length > 0
            iconName: root.titleIcon
            color: root.titleIconColor
            Layout.leftMargin: 20
            Layout.topMargin: 18
            Layout.alignment: Qt.AlignTop
        }
        Label {
            Layout.fillWidth: true
            Layout.leftMargin: root.titleIcon.length > 0 ? 0 : 20
            Layout.rightMargin: root.closable ? 0 : 20
            Layout.topMargin: 18
            text: root.title
            font.pixelSize: 20
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
            Accessible.ignored: true
        }
        CompactActionButton {
            id: closeIcon
            visible: root.closable
            Layout.topMargin: 12
            Layout.rightMargin: 8
            Layout.alignment: Qt.AlignTop
            iconName: "close"
            tip: Texts.get("actionClose")
            onClicked: root.reject()
        }
    }
}
