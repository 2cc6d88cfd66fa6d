import QtQuick
import Kelvo
import Kelvo.Controls

// Stands in until the screen itself is built; the route hands it the properties below.
PlaceholderPage {
    // True for the list of apps that bypass the tunnel.
    property bool bypassed
    picture: "assets/settings.png"
    title: qsTr("Split Tunneling")
}
