import QtQuick
import Kelvo

// The application frame: the routed screens on the dark theme background, and the optional-update
// notice of the start-up gate.
Rectangle {
    id: root

    color: "#062E6F"

    function showUpdatePrompt(downloadUrl: string) {
        updatePrompt.downloadUrl = downloadUrl
        updatePrompt.open()
    }

    RouterView {
        anchors.fill: parent
    }

    UpdatePrompt {
        id: updatePrompt
        anchors.fill: parent
    }
}
