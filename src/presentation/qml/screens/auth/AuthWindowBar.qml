import QtQuick
import Kelvo
import Kelvo.Controls

// The title bar of the sign-in windows: a picture, the window's title and a close cross that runs
// `closeAction` (hidden while there is none).
Rectangle {
    id: bar

    property string title
    property string picture: "assets/key_setup.png"
    property var closeAction: null

    width: parent ? parent.width : 393
    height: 44
    color: AppTheme.navy

    Image {
        id: picture
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        width: 32
        height: 32
        smooth: false
        source: AppTheme.asset(bar.picture)
    }
    Text {
        textFormat: Text.PlainText
        objectName: "title"
        anchors.left: picture.right
        anchors.leftMargin: 8
        anchors.right: closeButton.left
        anchors.verticalCenter: parent.verticalCenter
        text: bar.title
        font: AppTheme.windowTitleFont
        color: "white"
        elide: Text.ElideRight
    }
    PixelIconButton {
        id: closeButton
        objectName: "closeButton"
        visible: typeof bar.closeAction === "function"
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        width: 30
        height: 30
        icon: AppSvg.close
        iconWidth: 14
        iconHeight: 12
        accessibleName: qsTr("close")
        action: () => bar.closeAction()
    }
}
