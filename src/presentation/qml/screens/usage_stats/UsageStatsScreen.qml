import QtQuick
import Kelvo

// Stands in until the screen itself is built.
PlaceholderPage {
    picture: "assets/uber2.png"
    title: qsTr("Usage stats")
}
