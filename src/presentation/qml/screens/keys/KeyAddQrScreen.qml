import QtQuick
import Kelvo
import Kelvo.Controls

// The receiving end of a QR key transfer: the code of the transfer, its countdown, and what to do on
// the other device. The code can also be copied as text for a device without a camera.
Rectangle {
    id: screen

    objectName: "keyAddQrScreen"
    color: AppTheme.surface

    KeyAddQrViewModel {
        id: viewModel
        transfer: Providers.keyTransfer
        keyActions: Providers.keyActions
        dialogs: AppDialogs
        router: Router
    }
    // After the first frame, so the page shows at once with a code.
    Timer {
        interval: 0
        running: true
        onTriggered: viewModel.start()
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
            source: AppTheme.asset("assets/key_setup.png")
        }
        Text {
            textFormat: Text.PlainText
            objectName: "title"
            anchors.left: picture.right
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: "key-add.exe"
            font: AppTheme.windowTitleFont
            color: "white"
        }
        PixelIconButton {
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
            action: () => viewModel.back()
        }
    }

    Flickable {
        anchors.top: titleBar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: column.height + 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            y: 20
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(parent.width - 32, 361)
            spacing: 16

            QrCodeItem {
                objectName: "qrCode"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 256
                height: 256
                text: viewModel.qrSec
            }
            Text {
                textFormat: Text.PlainText
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: qsTr("QR code is valid for 10:00 minutes.")
                font.family: AppTheme.kelvo
                font.pixelSize: 16
                color: "white"
            }
            Row {
                objectName: "countdown"
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 6

                Repeater {
                    model: viewModel.countdown.split("")
                    delegate: Item {
                        required property string modelData
                        width: modelData === ":" ? 14 : 50
                        height: 50

                        Bevel {
                            anchors.fill: parent
                            visible: parent.modelData !== ":"
                            face: AppTheme.face
                            outerTopLeft: AppTheme.bevelLight
                            outerBottomRight: AppTheme.bevelOuterDark
                            innerTopLeft: "transparent"
                            innerBottomRight: AppTheme.bevelInnerMid
                        }
                        Text {
                            textFormat: Text.PlainText
                            anchors.centerIn: parent
                            text: parent.modelData
                            font.family: AppTheme.kelvo
                            font.pixelSize: 28
                            color: parent.modelData === ":" ? "white" : AppTheme.navy
                        }
                    }
                }
            }
            Text {
                textFormat: Text.PlainText
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: qsTr("Open the Kelvo VPN app on the device where the key is already available and scan the QR code. Keep this screen open until the transfer is complete.")
                font.family: AppTheme.robotoMono
                font.pixelSize: 13
                lineHeight: 1.3
                color: "white"
            }
            PixelActionButton {
                objectName: "copyCodeButton"
                width: parent.width
                height: 44
                labelSize: 14
                text: qsTr("copy code as text")
                action: () => viewModel.copyCode()
            }
        }
    }
}
