import QtQuick
import Kelvo
import Kelvo.Controls

// What the beta channel offers, and a way to write to support about it.
Rectangle {
    id: screen

    color: AppTheme.teal

    ScreenTitleBar {
        id: titleBar
        width: parent.width
        height: 81
        title: qsTr("Beta-version")
        picture: "assets/beta_testing.png"
        backAction: Router.canPop ? () => Router.back() : null
    }

    PageFlickable {
        id: flick
        anchors.top: titleBar.bottom
        anchors.bottom: bottomStrip.top
        width: parent.width
        contentHeight: Math.max(height, body.y + body.implicitHeight + 20)

        Column {
            id: body
            // 160 pixels from the top of the page, where the window is tall enough.
            y: Math.max(20, Math.min(160 - titleBar.height, flick.height - implicitHeight - 20))
            x: 20
            width: flick.width - 40
            spacing: 20

            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 270
                height: 270
                fillMode: Image.PreserveAspectFit
                smooth: false
                source: AppTheme.asset("assets/fairy_kelvo.webp")
                Accessible.ignored: true
            }
            Text {
                textFormat: Text.PlainText
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                lineHeight: 1.4
                text: qsTr("Be the first\nto get new features")
                color: "white"
                font.family: AppTheme.kelvo
                font.pixelSize: 18
            }
        }
    }

    Rectangle {
        id: bottomStrip
        anchors.bottom: parent.bottom
        width: parent.width
        height: 16 + 50 + 24
        color: AppTheme.face

        SupportButton {
            objectName: "supportButton"
            x: 16
            y: 16
            width: parent.width - 32
            text: qsTr("message support")
            action: () => LinkOpener.openWebLink(Providers.links.state.supportLink)
        }
    }
}
