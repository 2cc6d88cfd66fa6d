import QtQuick
import Kelvo
import Kelvo.Controls

// The setup tab: the account signed in, the keys, usage statistics and settings, then invitations and the
// project's links, with the program's version at the bottom.
Item {
    id: screen

    PageFlickable {
        id: flick
        objectName: "setupMenu"
        anchors.fill: parent
        thumbColor: "white"
        contentHeight: Math.max(height, menu.implicitHeight + footer.implicitHeight + 24)

        Column {
            id: menu
            width: flick.width

            AccountRow {
                objectName: "accountRow"
                visible: Providers.account.state.signedIn
                width: parent.width
                name: Providers.account.state.name
                signOut: () => Providers.account.signOut()
            }
            MenuItem {
                objectName: "menuKeys"
                width: parent.width
                picture: "assets/manage_keys.png"
                text: qsTr("Manage keys")
                action: () => Router.push(Router.paths.keys)
            }
            MenuItem {
                objectName: "menuUsageStats"
                width: parent.width
                picture: "assets/uber2.png"
                text: qsTr("Usage stats")
                action: () => Router.push(Router.paths.usageStats)
            }
            MenuItem {
                objectName: "menuSettings"
                width: parent.width
                picture: "assets/settings.png"
                text: qsTr("Settings")
                action: () => Router.push(Router.paths.settings)
            }

            Item { width: 1; height: 30 }

            MenuItem {
                objectName: "menuInviteFriends"
                width: parent.width
                picture: "assets/invite_friends.png"
                text: qsTr("Invite friends")
                action: () => Router.push(Router.paths.inviteFriends)
            }
            MenuItem {
                objectName: "menuAbout"
                width: parent.width
                picture: "assets/books_copy.png"
                text: qsTr("About project")
                action: () => Router.push(Router.paths.about)
            }
        }

        Text {
            id: footer
            textFormat: Text.PlainText
            objectName: "versionFooter"
            x: 16
            y: flick.contentHeight - implicitHeight - 12
            text: qsTr("version %1").arg(Providers.programVersion)
            color: "white"
            font.family: AppTheme.kelvo
            font.pixelSize: 12
        }
    }
}
