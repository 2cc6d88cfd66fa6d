import QtQuick
import Kelvo
import Kelvo.Controls

// A sunken grey strip tiled with the hatch, holding a picture and a short text, centred.
Bevel {
    id: root

    property string picture
    property string text

    implicitHeight: 40
    face: AppTheme.face
    faceTile: AppTheme.asset("assets/forbuttons.png")
    outerTopLeft: AppTheme.bevelInnerDark
    outerBottomRight: AppTheme.bevelLight
    innerTopLeft: AppTheme.bevelOuterDark
    innerBottomRight: AppTheme.sunkenInnerLight

    Accessible.role: Accessible.StaticText
    Accessible.name: root.text

    Row {
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent.width - 20)
        spacing: 5

        Image {
            anchors.verticalCenter: parent.verticalCenter
            width: 30
            height: 30
            smooth: false
            source: AppTheme.asset(root.picture)
        }
        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, parent.parent.width - 20 - 35)
            text: root.text
            color: AppTheme.label
            font.family: AppTheme.kelvo
            font.pixelSize: 16
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
}
