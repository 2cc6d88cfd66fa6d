import QtQuick
import Kelvo
import Kelvo.Controls

// The ways of adding a key, as a window of the pixel desktop; where a start without keys lands. Each
// button opens its page on top of this one; the close cross shows only when there is a page to go back to.
Rectangle {
    id: screen

    objectName: "authScreen"
    color: AppTheme.face

    // Ctrl+V: a key copied elsewhere goes straight into the page that adds it.
    Shortcut {
        sequences: [StandardKey.Paste]
        enabled: screen.visible
        onActivated: Router.push(Router.paths.addKey, { paste: true })
    }

    Rectangle {
        id: titleBar
        width: parent.width
        height: 44
        color: AppTheme.navy

        Image {
            id: picture
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            width: 32
            height: 32
            smooth: false
            source: AppTheme.asset("assets/keys.webp")
        }
        Text {
            textFormat: Text.PlainText
            objectName: "title"
            anchors.left: picture.right
            anchors.leftMargin: 8
            anchors.right: closeButton.left
            anchors.verticalCenter: parent.verticalCenter
            text: "key-add.exe"
            font: AppTheme.windowTitleFont
            color: "white"
            elide: Text.ElideRight
        }
        PixelIconButton {
            id: closeButton
            objectName: "closeButton"
            visible: Router.canPop
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            width: 30
            height: 30
            icon: AppSvg.close
            iconWidth: 14
            iconHeight: 12
            accessibleName: qsTr("close")
            action: () => Router.back()
        }
    }

    Column {
        anchors.centerIn: parent
        anchors.verticalCenterOffset: titleBar.height / 2
        width: Math.min(parent.width - 48, 320)
        spacing: 20

        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 70
            height: 70
            smooth: false
            source: AppTheme.asset("assets/fdd.webp")
        }
        Text {
            textFormat: Text.PlainText
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: "This VPN made by kelvo for all\nkelvo fans and great people."
            font.family: AppTheme.kelvo
            font.pixelSize: AppTheme.smallTextSize
            color: "black"
        }
        Repeater {
            model: [
                { name: "manualKeyButton", label: qsTr("enter key manually"), route: Router.paths.addKey },
                { name: "emailButton", label: qsTr("import from email"), route: Router.paths.emailAuth },
                { name: "telegramButton", label: qsTr("import from Telegram"), route: Router.paths.telegramAuth },
                { name: "qrButton", label: qsTr("scan QR code with camera"), route: Router.paths.keyQrAdd }
            ]
            delegate: PixelActionButton {
                required property var modelData
                objectName: modelData.name
                width: parent.width
                text: modelData.label
                action: () => Router.push(modelData.route)
            }
        }
    }
}
