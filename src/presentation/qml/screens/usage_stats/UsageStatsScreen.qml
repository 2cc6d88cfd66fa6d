import QtQuick
import Kelvo
import Kelvo.Controls

// Stands in until the screen itself is built.
PlaceholderPage {
    picture: "assets/uber2.png"
    title: qsTr("Usage stats")
}
