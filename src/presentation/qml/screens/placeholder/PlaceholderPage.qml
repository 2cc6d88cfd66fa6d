import QtQuick
import Kelvo
import Kelvo.Controls

// A plain page with the screen's title, standing in for a screen that is not built yet.
Rectangle {
    id: page

    property string title
    property string picture
    property bool showTitleBar: true

    color: AppTheme.primaryBlue

    ScreenTitleBar {
        id: titleBar
        visible: page.showTitleBar
        width: parent.width
        height: visible ? 81 : 0
        title: page.title
        picture: page.picture
        backAction: Router.canPop ? () => Router.back() : null
    }

    Text {
        textFormat: Text.PlainText
        anchors.centerIn: parent
        anchors.verticalCenterOffset: titleBar.height / 2
        text: page.title
        color: "white"
        font.family: AppTheme.kelvo
        font.pixelSize: 18
    }
}
