import QtQuick
import Kelvo.Controls

// A success or failure notice: window frame without a title bar, the picture, the message and one
// button. Fills the area it is given and centres the window in it (insets 15 and 60, at most 540 wide).
Item {
    id: dialog

    property bool success: true
    property string message
    property string buttonLabel

    signal closeRequested()

    WindowFrame {
        id: frame
        objectName: "dialogWindow"
        anchors.centerIn: parent
        width: Math.min(540, dialog.width - 30)
        height: Math.min(frame.insetTopLeft + frame.insetBottomRight + content.implicitHeight + 40,
                         Math.max(0, dialog.height - 120))

        MouseArea { anchors.fill: parent }

        Column {
            id: content
            x: 20
            y: 24
            width: parent.width - 40
            spacing: 0

            Image {
                objectName: "resultPicture"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 48
                height: 48
                smooth: false
                source: AppTheme.asset(dialog.success ? "assets/Icon.png" : "assets/error.webp")
            }
            Item { width: 1; height: 18 }
            DialogBody {
                objectName: "message"
                width: content.width
                text: dialog.message
            }
            Item { width: 1; height: 20 }
            PixelActionButton {
                objectName: "action0"
                width: content.width
                height: 50
                labelSize: 18
                text: dialog.buttonLabel
                action: () => dialog.closeRequested()
            }
        }
    }
}
