import QtQuick
import Kelvo.Controls

// Explains traffic masking and shows the masked host name. Fills the area it is given and centres the
// window in it (insets 16 and 60, at most 540 wide).
Item {
    id: dialog

    property string maskedValue

    signal closeRequested()

    WindowFrame {
        id: frame
        objectName: "dialogWindow"
        anchors.centerIn: parent
        width: Math.min(540, dialog.width - 32)
        height: Math.min(frame.insetTopLeft + frame.insetBottomRight + content.implicitHeight,
                         Math.max(0, dialog.height - 120))
        clip: true

        MouseArea { anchors.fill: parent }

        Column {
            id: content
            width: parent.width

            DialogHeader {
                width: content.width
                height: 40
                title: "obfuscation.exe"
                showIcon: false
            }
            Item { width: 1; height: 20 }
            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 180
                height: 180
                smooth: false
                source: AppTheme.asset("assets/Incognito.webp")
            }
            Item { width: 1; height: 16 }
            DialogBody {
                x: 36
                width: content.width - 72
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("Masks VPN traffic as regular HTTPS. Your provider can't tell you're using a VPN.")
            }
            Item { width: 1; height: 20 }
            MaskedField {
                objectName: "maskedField"
                x: 20
                width: content.width - 40
                maskedValue: dialog.maskedValue
            }
            Item { width: 1; height: 20 }
            PixelActionButton {
                objectName: "action0"
                x: 20
                width: content.width - 40
                height: 50
                labelSize: 18
                text: qsTr("ok")
                action: () => dialog.closeRequested()
            }
            Item { width: 1; height: 15 }
        }
    }
}
