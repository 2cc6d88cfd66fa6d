import QtQuick
import QtQuick.Controls.Basic
import Kelvo

// A plain page with the screen's title, standing in for a screen that is not built yet.
Rectangle {
    id: page

    property string title
    property bool showTitleBar: true

    color: "#004AAD"

    Rectangle {
        id: titleBar
        visible: page.showTitleBar
        width: parent.width
        height: visible ? 81 : 0
        color: "#02007F"

        Button {
            objectName: "backButton"
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: 36
            height: 36
            text: "<"
            onClicked: if (Router.canPop) Router.pop()
        }
        Text {
            anchors.centerIn: parent
            text: page.title
            color: "white"
            font.pixelSize: 20
            elide: Text.ElideRight
        }
    }

    Text {
        anchors.centerIn: parent
        anchors.verticalCenterOffset: titleBar.height / 2
        text: page.title
        color: "white"
        font.pixelSize: 18
    }
}
