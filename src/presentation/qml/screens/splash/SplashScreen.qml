import QtQuick
import QtQuick.Controls.Basic
import Kelvo

// The first page of every start: the logo for two seconds, then sign-in without keys or home with
// keys, replacing this page.
Rectangle {
    id: splash

    color: "#02007F"

    Column {
        anchors.centerIn: parent
        spacing: 24

        Image {
            id: logo
            anchors.horizontalCenter: parent.horizontalCenter
            width: 120
            height: 120
            source: "qrc:/assets/logo.png"
            fillMode: Image.PreserveAspectFit
            visible: status === Image.Ready
        }
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: !logo.visible
            width: 120
            height: 120
            radius: 60
            color: "#004AAD"
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Kelvo VPN"
            color: "white"
            font.pixelSize: 32
            font.bold: true
        }
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 32
            height: 32
            running: true
        }
    }

    // Destroyed with the page: a splash that is no longer shown never navigates.
    Timer {
        interval: KelvoApp.splashDelay
        running: true
        onTriggered: KelvoApp.leaveSplash()
    }
}
