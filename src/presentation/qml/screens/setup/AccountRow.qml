import QtQuick
import Kelvo
import Kelvo.Controls

// The account the keys came from: its address (or "Telegram") and "Sign out", which forgets the
// sign-in and keeps the keys.
Item {
    id: root

    property string name
    property var signOut: null

    implicitHeight: 16 + 40 + 16 + divider.height

    Column {
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.right: button.left
        anchors.rightMargin: 12
        anchors.verticalCenter: button.verticalCenter
        spacing: 2

        Text {
            textFormat: Text.PlainText
            text: qsTr("Signed in")
            color: "white"
            font.family: AppTheme.kelvo
            font.pixelSize: 12
        }
        Text {
            textFormat: Text.PlainText
            objectName: "accountName"
            width: parent.width
            text: root.name
            color: "white"
            font.family: AppTheme.kelvo
            font.pixelSize: 16
            elide: Text.ElideMiddle
        }
    }

    PixelActionButton {
        id: button
        objectName: "signOutButton"
        anchors.right: parent.right
        anchors.rightMargin: 12
        y: 16
        width: 130
        height: 40
        labelSize: 16
        text: qsTr("Sign out")
        action: root.signOut
    }

    Column {
        id: divider
        anchors.bottom: parent.bottom
        width: parent.width
        Rectangle { width: parent.width; height: 1; color: "#003883" }
        Rectangle { width: parent.width; height: 1; color: "#24FFFFFF" }
    }
}
