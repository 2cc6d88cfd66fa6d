import QtQuick
import Kelvo

// The application header over the main shell.
Rectangle {
    height: 81
    color: "#02007F"

    Text {
        anchors.centerIn: parent
        text: "Kelvo VPN"
        color: "white"
        font.pixelSize: 22
        font.letterSpacing: 1.5
    }
}
