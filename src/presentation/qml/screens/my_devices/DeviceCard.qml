import QtQuick
import Kelvo
import Kelvo.Controls

// One device linked to the account: a navy header with its picture and name, its identifier with a
// green lamp, and "unlink".
Bevel {
    id: root

    property string kind
    property string name
    property string identifier

    implicitHeight: insetTopLeft + header.height + cardBody.implicitHeight + insetBottomRight
    face: AppTheme.face
    outerTopLeft: AppTheme.bevelLight
    outerBottomRight: AppTheme.bevelOuterDark
    innerTopLeft: AppTheme.bevelInnerMid
    innerBottomRight: AppTheme.bevelInnerDark

    Rectangle {
        id: header
        width: parent.width
        height: 36
        color: AppTheme.navy

        Rectangle {
            id: square
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            width: 22
            height: 22
            color: AppTheme.teal
            DeviceGlyph {
                anchors.centerIn: parent
                kind: root.kind
            }
        }
        Text {
            textFormat: Text.PlainText
            anchors.left: square.right
            anchors.leftMargin: 10
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            text: root.name
            color: "white"
            font.family: AppTheme.kelvo
            font.pixelSize: 18
            font.letterSpacing: 1.0
            elide: Text.ElideRight
        }
    }

    Column {
        id: cardBody
        anchors.top: header.bottom
        x: 14
        width: parent.width - 28
        topPadding: 12
        bottomPadding: 14
        spacing: 12

        Row {
            spacing: 8
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 10
                height: 10
                color: AppTheme.statusGreen
            }
            Text {
                textFormat: Text.PlainText
                text: root.identifier
                color: AppTheme.navy
                font.family: AppTheme.kelvo
                font.pixelSize: 16
                font.letterSpacing: 1.0
            }
        }
        // Unlinking is not offered yet: the button is there, always disabled.
        PixelActionButton {
            objectName: "unlinkButton"
            width: parent.width
            text: qsTr("unlink")
        }
    }
}
