import QtQuick
import Kelvo
import Kelvo.Controls

// The first page of every start: the logo for two seconds, then sign-in without keys or home with
// keys, replacing this page. The stored keys may still be loading when the delay ends (the window
// shows before they are read): the choice waits for them.
Rectangle {
    id: splash

    readonly property bool keysLoading: Providers.vpnKeys.state.isLoading
    property bool delayPassed: false
    property bool navigated: false

    function leaveWhenReady() {
        if (splash.delayPassed && !splash.keysLoading && !splash.navigated) {
            splash.navigated = true
            KelvoApp.leaveSplash()
        }
    }

    onKeysLoadingChanged: leaveWhenReady()
    color: AppTheme.surface

    Column {
        anchors.centerIn: parent
        spacing: 24

        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 120
            height: 120
            source: AppTheme.asset("assets/logo.png")
            fillMode: Image.PreserveAspectFit
        }
        Text {
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Kelvo VPN"
            color: "white"
            font.family: AppTheme.kelvo
            font.pixelSize: 32
            font.bold: true
        }
        ProgressRing {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 32
            height: 32
            color: "white"
        }
    }

    // Destroyed with the page: a splash that is no longer shown never navigates.
    Timer {
        interval: KelvoApp.splashDelay
        running: true
        onTriggered: {
            splash.delayPassed = true
            splash.leaveWhenReady()
        }
    }
}
