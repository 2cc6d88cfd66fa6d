import QtQuick
import Kelvo
import Kelvo.Controls

// Shown for a location that no route takes.
Rectangle {
    id: page

    property string location
    property string error

    color: AppTheme.surface

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 540)
        spacing: 16

        // The red error sign, 64 pixels.
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 64
            height: 64
            radius: 32
            color: AppTheme.error
            Text {
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: "!"
                color: "white"
                font.family: AppTheme.kelvo
                font.pixelSize: 44
                font.bold: true
            }
        }
        Text {
            textFormat: Text.PlainText
            objectName: "errorText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WrapAnywhere
            color: "white"
            font.family: AppTheme.kelvo
            font.pixelSize: 16
            text: qsTr("Page not found: ") + page.location
        }
        PixelActionButton {
            objectName: "homeButton"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 220
            height: 50
            text: qsTr("Home")
            action: () => Router.go(Router.paths.home)
        }
    }
}
