import QtQuick
import Kelvo
import Kelvo.Controls

// Stands in until the screen itself is built.
PlaceholderPage {
    picture: "assets/settings.png"
    title: qsTr("Split Tunneling")
}
