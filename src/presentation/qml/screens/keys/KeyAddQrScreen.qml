import QtQuick
import Kelvo
import Kelvo.Controls

// Stands in until the screen itself is built.
PlaceholderPage {
    picture: "assets/key_setup.png"
    title: "key-add.exe"
}
