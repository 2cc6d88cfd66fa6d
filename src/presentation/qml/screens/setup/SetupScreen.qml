import QtQuick
import Kelvo
import Kelvo.Controls

// Stands in until the page itself is built.
PlaceholderPage {
    showTitleBar: false
    color: "transparent"
    title: qsTr("Setup")
}
