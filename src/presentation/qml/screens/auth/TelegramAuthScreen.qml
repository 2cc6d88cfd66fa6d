import QtQuick
import Kelvo

// Stands in until the screen itself is built.
PlaceholderPage {
    picture: "assets/key_setup.png"
    title: "key-tg.exe"
}
