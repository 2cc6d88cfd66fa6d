import QtQuick
import Kelvo
import Kelvo.Controls

// What inviting friends brings, and the way to the service's dashboard where the invitations are made.
Rectangle {
    id: screen

    color: AppTheme.teal

    ScreenTitleBar {
        id: titleBar
        width: parent.width
        height: 81
        title: qsTr("Invite friends")
        picture: "assets/invite_friends.png"
        backAction: Router.canPop ? () => Router.back() : null
    }

    PageFlickable {
        id: flick
        objectName: "inviteBody"
        anchors.top: titleBar.bottom
        anchors.bottom: bottomStrip.top
        width: parent.width
        thumbColor: AppTheme.navy
        contentHeight: Math.max(height, body.implicitHeight + 60)

        Column {
            id: body
            x: 20
            y: Math.max(30, Math.round((flick.height - implicitHeight) / 2))
            width: flick.width - 40

            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 281
                height: 243
                fillMode: Image.PreserveAspectFit
                smooth: false
                source: AppTheme.asset("assets/relax_kelvo.webp")
                Accessible.ignored: true
            }
            Item { width: 1; height: 16 }
            Text {
                textFormat: Text.PlainText
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                lineHeight: 1.3
                text: qsTr("Invite friends\nto unlock rewards")
                color: "white"
                font.family: AppTheme.kelvo
                font.pixelSize: 18
            }
            Item { width: 1; height: 40 }
            Column {
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(540, parent.width)
                spacing: 10

                FeatureRow {
                    width: parent.width
                    picture: "assets/Mail.png"
                    text: qsTr("20% rewards all-time")
                }
                FeatureRow {
                    width: parent.width
                    picture: "assets/Translate.webp"
                    text: qsTr("web & telegram links")
                }
                FeatureRow {
                    width: parent.width
                    picture: "assets/vpnDays.webp"
                    text: qsTr("can convert to VPN days")
                }
            }
        }
    }

    Rectangle {
        id: bottomStrip
        anchors.bottom: parent.bottom
        width: parent.width
        height: 16 + 50 + 24
        color: AppTheme.face

        PixelDashboardButton {
            objectName: "dashboardButton"
            x: 16
            y: 16
            width: parent.width - 32
            text: qsTr("go to dashboard")
            action: () => LinkOpener.openWebLink(Providers.dashboardAddress)
        }
    }
}
