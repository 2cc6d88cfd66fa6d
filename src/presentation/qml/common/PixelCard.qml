import QtQuick
import Kelvo.Controls

// A window card: the window frame, at most 480 wide, with a 40-pixel navy title bar (title on the
// left) and the body below. Place it centred in an area; it keeps 20 pixels left and right and 60
// above and below free.
Item {
    id: root

    property string title
    default property alias body: bodyHolder.data

    implicitWidth: 480
    implicitHeight: frame.implicitHeight + 120

    WindowFrame {
        id: frame
        anchors.centerIn: parent
        width: Math.min(480, root.width - 40)
        implicitHeight: frame.insetTopLeft + frame.insetBottomRight + 40 + bodyHolder.childrenRect.height + 36
        height: Math.min(implicitHeight, root.height - 120)

        Rectangle {
            id: titleBar
            width: parent.width
            height: 40
            color: AppTheme.navy
            Text {
                textFormat: Text.PlainText
                anchors.fill: parent
                leftPadding: 12
                verticalAlignment: Text.AlignVCenter
                text: root.title
                font.family: AppTheme.kelvo
                font.pixelSize: 18
                font.letterSpacing: 1.0
                lineHeight: 1.0
                color: "white"
                elide: Text.ElideRight
            }
        }

        Item {
            id: bodyHolder
            anchors.top: titleBar.bottom
            anchors.topMargin: 20
            anchors.left: parent.left
            anchors.leftMargin: 20
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 16
        }
    }
}
