import QtQuick
import Kelvo

// The one window. It exists from start-up on; the application is attached to it once the start-up
// has finished (attached = true), so nothing but the bare window shows before that.
Window {
    id: window

    property bool attached: false

    color: "#062E6F"
    visible: false

    // Called by the start-up gate with the download address of an optional update.
    function showUpdatePrompt(downloadUrl: var) {
        if (rootView.item)
            rootView.item.showUpdatePrompt(String(downloadUrl))
    }

    Loader {
        id: rootView
        anchors.fill: parent
        active: window.attached
        source: "KelvoVpnApp.qml"
    }
}
