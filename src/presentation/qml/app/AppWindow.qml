import QtQuick
import Kelvo
import Kelvo.Controls

// The one window. It exists from start-up on; the application is attached to it once the start-up
// has finished (attached = true), so nothing but the bare window shows before that.
Window {
    id: window

    property bool attached: false

    color: "#062E6F"
    visible: false

    Loader {
        id: rootView
        anchors.fill: parent
        focus: true
        active: window.attached
        source: "KelvoVpnApp.qml"
    }
}
