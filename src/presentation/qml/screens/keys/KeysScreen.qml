import QtQuick
import Kelvo

// Stands in until the screen itself is built.
PlaceholderPage {
    picture: "assets/manage_keys.png"
    title: qsTr("Manage keys")
}
