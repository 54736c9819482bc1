import QtQuick
import Trovane.App

// The splash until start-up lets go, then the layout for the window's width, chosen
// again on every resize.
Item {
    id: root
    signal legalPageRequested()

    readonly property bool splashDone: Shell.splashDone
    // The app menu's entries, the same in both layouts.
    readonly property var bannerActions: [
        { icon: "devices", label: Texts.get("sendToDevice"), run: () => Shell.home && Shell.home.openChooseDevice() },
        { icon: Shell.layout.listMode ? "grid" : "list",
          label: Shell.layout.listMode ? Texts.get("menuGridView") : Texts.get("menuListView"),
          run: () => Shell.layout.toggleListMode() },
        { icon: "qr", label: Texts.get("showReceiveCode"), run: () => Shell.home && Shell.home.showReceive() },
        { icon: "edit", label: Texts.get("menuEditDeviceName"), run: () => Shell.home && Shell.home.editDeviceName() },
        { icon: "privacy", label: Texts.get("privacyTitle"), run: () => root.legalPageRequested() },
        { icon: "globe", label: Shell.websiteAddress, run: () => Shell.openWebsite() }
    ].concat(Shell.loginStart ? [
        { icon: "restart", label: Texts.get("menuStartAtLogin"), checked: Shell.loginStart.enabled,
          run: () => Shell.loginStart.enabled = !Shell.loginStart.enabled }
    ] : [])

    Loader {
        anchors.fill: parent
        active: root.splashDone
        sourceComponent: Shell.layout.desktop ? desk : phone
    }
    Component { id: desk; DesktopHome { bannerActions: root.bannerActions } }
    Component { id: phone; PhoneHome { bannerActions: root.bannerActions } }

    SplashScreen {
        anchors.fill: parent
        visible: !root.splashDone
    }
}
