import QtQuick
import Kelvo
import Kelvo.Controls

// Stands in until the screen itself is built.
PlaceholderPage {
    picture: "assets/invite_friends.png"
    title: qsTr("Invite friends")
}
