import QtQuick
import Trovane.App
import QtQuick.Controls

// The device dialogs and the scanner page over the home screen, opened by the main
// state (receive code, scanner) or by the home screen (choose a device).
Item {
    id: root
    property int scanAsk: -1
    property alias receiveDialog: receive
    property alias chooseDialog: choose

    Connections {
        target: Shell.port
        function onPageOpened(name) {
            if (name === "receiveCode")
                receive.open()
        }
        function onAsked(id, kind, content) {
            if (kind !== "scan")
                return
            root.scanAsk = id
            scannerPopup.open()
        }
    }
    Connections {
        target: Shell.home
        function onChooseDeviceRequested() { choose.open() }
        function onDevicesTabRequested() { Shell.layout.selectMobileTab(2) }
        function onBleScannerRequested() { blePopup.open() }
    }

    ReceiveQrDialog { id: receive; objectName: "receiveQrDialog" }
    ChooseDeviceDialog { id: choose; objectName: "chooseDeviceDialog" }

    // Nearby devices over Bluetooth, over the whole window; it scans while it shows.
    Popup {
        id: blePopup
        parent: Overlay.overlay
        width: parent ? parent.width : 0
        height: parent ? parent.height : 0
        modal: true
        padding: 0
        closePolicy: Popup.CloseOnEscape
        contentItem: Loader {
            objectName: "bleLoader"
            active: blePopup.visible
            sourceComponent: BleScannerPage {
                scanner: Shell.home.bleScanner
                onBack: blePopup.close()
                onPicked: record => {
                    blePopup.close()
                    Shell.home.pairWithRecord(record)
                }
            }
        }
    }

    // The scanner covers the whole window; the camera runs only while it shows.
    Popup {
        id: scannerPopup
        parent: Overlay.overlay
        width: parent ? parent.width : 0
        height: parent ? parent.height : 0
        modal: true
        padding: 0
        closePolicy: Popup.NoAutoClose
        onClosed: {
            // Closed without a code (or the window went): the ask is dismissed.
            if (root.scanAsk >= 0) {
                Shell.port.answer(root.scanAsk, undefined)
                root.scanAsk = -1
            }
        }
        contentItem: Loader {
            objectName: "scannerLoader"
            active: scannerPopup.visible
            sourceComponent: ScannerPage {
                onDone: text => {
                    const ask = root.scanAsk
                    root.scanAsk = -1
                    scannerPopup.close()
                    Shell.port.answer(ask, text.length > 0 ? text : undefined)
                }
            }
        }
    }
}
