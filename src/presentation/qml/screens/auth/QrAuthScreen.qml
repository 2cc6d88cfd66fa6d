import QtQuick
import Kelvo
import Kelvo.Controls

// Stands in until the screen itself is built; the route hands it the properties below.
PlaceholderPage {
    // The key to share, when the navigation passed one.
    property var key
    picture: "assets/key_setup.png"
    title: "key-qr.exe"
}
