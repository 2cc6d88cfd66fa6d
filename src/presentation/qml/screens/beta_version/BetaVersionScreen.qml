import QtQuick
import Kelvo
import Kelvo.Controls

// Stands in until the screen itself is built.
PlaceholderPage {
    picture: "assets/beta_testing.png"
    title: qsTr("Beta-version")
}
