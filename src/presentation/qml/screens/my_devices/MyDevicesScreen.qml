import QtQuick
import Kelvo

// Stands in until the screen itself is built.
PlaceholderPage {
    picture: "assets/phone.png"
    title: qsTr("My devices")
}
