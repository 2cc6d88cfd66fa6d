import QtQuick
import Kelvo
import Kelvo.Controls

// Over the whole window while the running version is forbidden: a barrier of black at 70 % that no
// tap passes, and the overlay. It takes the keyboard focus, so nothing below it (going back included)
// answers keys. Only a later answer of the version check (or the tray's "Quit") lifts it.
FocusScope {
    id: gate

    readonly property bool blocked: Providers.appVersion.isForbiddenVersion

    visible: blocked
    focus: blocked
    z: 1000

    Keys.onPressed: (event) => event.accepted = true

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onWheel: (wheel) => wheel.accepted = true
    }
    Rectangle {
        objectName: "forbiddenBarrier"
        anchors.fill: parent
        color: "#B3000000"
    }

    WindowsForbiddenOverlay {
        anchors.fill: parent
        actions: Providers.updates
    }
}
