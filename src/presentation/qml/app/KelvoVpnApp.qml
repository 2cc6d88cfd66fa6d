import QtQuick
import Kelvo
import Kelvo.Controls

// The root view: a loading frame, an error frame or the application, by the state of the platform
// description.
Item {
    id: root

    component LoadingApp: Rectangle {
        color: "#062E6F"
        ProgressRing {
            anchors.centerIn: parent
            width: 32
            height: 32
            color: "white"
        }
    }

    component ErrorApp: Rectangle {
        color: "#062E6F"
        Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: qsTr("Initialization error")
            color: "white"
            font.pixelSize: 16
        }
    }

    Loader {
        id: content
        anchors.fill: parent
        focus: true
        sourceComponent: KelvoApp.platformStatus === KelvoApp.Ready ? windowsApp
                       : KelvoApp.platformStatus === KelvoApp.Error ? errorApp : loadingApp
    }

    Component { id: loadingApp; LoadingApp {} }
    Component { id: errorApp; ErrorApp {} }
    Component { id: windowsApp; WindowsApp {} }
}
