import QtQuick
import Kelvo
import Kelvo.Controls

// The introduction: the picture, the title and what split tunnelling does. "+ add app" leads on to the
// settings in its place, so going back from them does not return here.
Rectangle {
    id: screen

    color: AppTheme.primaryBlue

    function leadOn() {
        if (Router.canPop) {
            Router.pop()
            Router.push(Router.paths.splitTunnelingApps)
        } else {
            Router.go(Router.paths.splitTunnelingApps)
        }
    }

    ScreenTitleBar {
        id: titleBar
        width: parent.width
        height: 81
        title: qsTr("Split Tunneling")
        picture: "assets/settings.png"
        backAction: Router.canPop ? () => Router.back() : null
    }

    Flickable {
        id: scroll
        anchors.top: titleBar.bottom
        anchors.bottom: footer.top
        anchors.left: parent.left
        anchors.right: parent.right
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        contentHeight: Math.max(height, intro.implicitHeight + 48)

        Column {
            id: intro
            width: Math.min(scroll.width - 60, 540)
            x: Math.round((scroll.width - width) / 2)
            y: Math.max(24, Math.round((scroll.height - implicitHeight) / 2))

            Item {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 270
                height: 270
                clip: true

                Image {
                    width: 270
                    height: 270
                    smooth: false
                    source: AppTheme.asset("assets/tunneling.png")
                }
                Image {
                    x: 70
                    y: 270 - 160
                    width: 160
                    height: 160
                    smooth: false
                    source: AppTheme.asset("assets/kelvoTunnel.png")
                }
            }
            Item {
                width: 1
                height: 30
            }
            Text {
                textFormat: Text.PlainText
                objectName: "introTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: qsTr("Split Tunneling")
                color: "white"
                font.family: AppTheme.kelvo
                font.pixelSize: 20
            }
            Item {
                width: 1
                height: 12
            }
            Text {
                textFormat: Text.PlainText
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: qsTr("Choose which apps use VPN and which connect directly")
                color: "white"
                font.family: AppTheme.robotoMono
                font.pixelSize: 14
                lineHeight: 1.4
            }
        }
    }

    Item {
        id: footer
        anchors.bottom: parent.bottom
        width: parent.width
        height: 16 + 50 + 24

        PixelActionButton {
            objectName: "addAppButton"
            y: 16
            width: Math.min(parent.width - 32, 540)
            x: Math.round((parent.width - width) / 2)
            height: 50
            labelSize: 18
            text: qsTr("+ add app")
            action: () => screen.leadOn()
        }
    }
}
