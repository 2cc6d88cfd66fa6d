import QtQuick
import QtMultimedia
import Kelvo
import Kelvo.Controls

// The camera end of a QR key transfer: the camera's picture under a viewfinder. With a key to share
// (`key`: its id) the code read is the transfer to send it into; without one, the code read is a key to
// add. "paste code" takes a code copied as text instead.
Rectangle {
    id: screen

    // The id of the key to share, when the navigation passed one.
    property var key

    objectName: "qrAuthScreen"
    color: "black"

    CameraCodeScanner {
        id: cameraScanner
        videoOutput: video
    }
    QrAuthViewModel {
        id: viewModel
        scanner: cameraScanner
        keys: Providers.vpnKeys
        transfer: Providers.keyTransfer
        keyActions: Providers.keyActions
        dialogs: AppDialogs
        router: Router
        keyId: typeof screen.key === "string" ? screen.key : ""
    }

    VideoOutput {
        id: video
        anchors.fill: parent
        fillMode: VideoOutput.PreserveAspectCrop
        visible: cameraScanner.available
    }
    // No camera: a crossed-out camera instead of the picture.
    Item {
        objectName: "noCamera"
        anchors.centerIn: parent
        width: 48
        height: 48
        visible: !cameraScanner.available
        opacity: 0.54

        Rectangle {
            anchors.centerIn: parent
            width: 36
            height: 26
            radius: 4
            color: "transparent"
            border.color: "white"
            border.width: 3
        }
        Rectangle {
            anchors.centerIn: parent
            width: 56
            height: 3
            rotation: -45
            color: "white"
        }
    }

    Item {
        id: viewfinder
        readonly property int side: Math.min(screen.width, screen.height) >= 600 ? 300 : 253
        anchors.horizontalCenter: parent.horizontalCenter
        y: titleBar.height + Math.max(20, (screen.height - titleBar.height - side - 25 - info.height) / 2)
        width: side
        height: side

        // Everything but the square dimmed.
        Rectangle {
            x: -screen.width
            y: -screen.height
            width: screen.width * 2 + viewfinder.side
            height: screen.height
            color: Qt.rgba(0, 0, 0, 0.4)
        }
        Rectangle {
            x: -screen.width
            y: viewfinder.side
            width: screen.width * 2 + viewfinder.side
            height: screen.height
            color: Qt.rgba(0, 0, 0, 0.4)
        }
        Rectangle {
            x: -screen.width
            width: screen.width
            height: viewfinder.side
            color: Qt.rgba(0, 0, 0, 0.4)
        }
        Rectangle {
            x: viewfinder.side
            width: screen.width
            height: viewfinder.side
            color: Qt.rgba(0, 0, 0, 0.4)
        }
        // The scan band.
        Item {
            anchors.fill: parent
            clip: true
            Rectangle {
                id: band
                width: parent.width
                height: viewfinder.side * 0.4
                gradient: Gradient {
                    GradientStop { position: 0; color: Qt.rgba(0x41 / 255, 0x46 / 255, 0x94 / 255, 0.3) }
                    GradientStop { position: 1; color: Qt.rgba(0x41 / 255, 0x46 / 255, 0x94 / 255, 0) }
                }
                NumberAnimation on y {
                    from: -viewfinder.side * 0.4
                    to: viewfinder.side
                    duration: 4000
                    loops: Animation.Infinite
                    running: screen.visible
                }
            }
        }
        // Corner brackets.
        Repeater {
            model: 4
            delegate: Item {
                required property int index
                x: index % 2 === 0 ? 0 : viewfinder.side - 22
                y: index < 2 ? 0 : viewfinder.side - 22
                width: 22
                height: 22
                Rectangle { x: 0; y: index < 2 ? 0 : 19; width: 22; height: 3; color: "white" }
                Rectangle { x: index % 2 === 0 ? 0 : 19; y: 0; width: 3; height: 22; color: "white" }
            }
        }
    }

    Column {
        id: info
        anchors.top: viewfinder.bottom
        anchors.topMargin: 25
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width - 32, 361)
        spacing: 10

        Rectangle {
            width: parent.width
            height: infoColumn.height
            color: AppTheme.face

            Column {
                id: infoColumn
                width: parent.width

                Rectangle {
                    width: parent.width
                    height: 40
                    color: AppTheme.navy
                    Text {
                        textFormat: Text.PlainText
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("Share the key")
                        font: AppTheme.windowTitleFont
                        color: "white"
                    }
                }
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    padding: 12
                    wrapMode: Text.Wrap
                    text: qsTr("Point your camera at the QR code in our app to share secure internet access with another device.")
                    font.family: AppTheme.robotoMono
                    font.pixelSize: 13
                    color: AppTheme.label
                }
            }
        }
        PixelActionButton {
            objectName: "pasteCodeButton"
            width: parent.width
            height: 44
            labelSize: 14
            text: qsTr("paste code")
            action: viewModel.handling ? null : () => viewModel.pasteCode()
        }
    }

    AuthWindowBar {
        id: titleBar
        title: "key-qr.exe"
        closeAction: Router.canPop ? () => viewModel.back() : null
    }

    Rectangle {
        objectName: "sharingLayer"
        anchors.fill: parent
        visible: viewModel.sharing
        color: Qt.rgba(0, 0, 0, 0.6)
        Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: qsTr("Loading")
            font.family: AppTheme.kelvo
            font.pixelSize: 20
            color: "white"
        }
        MouseArea {
            anchors.fill: parent
        }
    }
}
