import QtQuick
import Kelvo

// Stands in until the screen itself is built.
PlaceholderPage {
    picture: "assets/books_copy.png"
    title: qsTr("About project")
}
