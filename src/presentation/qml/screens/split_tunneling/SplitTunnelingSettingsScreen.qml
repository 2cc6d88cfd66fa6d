import QtQuick
import Kelvo

// Stands in until the screen itself is built.
PlaceholderPage {
    title: qsTr("Split Tunneling")
}
