import QtQuick
import Kelvo
import Kelvo.Controls

// Stands in until the screen itself is built; the route hands it the properties below.
PlaceholderPage {
    // Empty when adding a key; the stored key's id when editing it.
    property string keyId
    picture: "assets/key_setup.png"
    title: "key-setup.exe"
}
