import QtQuick
import Kelvo
import Kelvo.Controls

// One kind of traffic: the amount used in the large face on the left, the limit and kind above the
// label on the right, on a raised panel with the tiled button picture.
Item {
    id: card

    property string value
    property string subtitle
    property string label

    implicitHeight: 76

    Bevel {
        anchors.fill: parent
        face: AppTheme.face
        outerTopLeft: AppTheme.bevelLight
        outerBottomRight: AppTheme.bevelOuterDark
        innerTopLeft: "transparent"
        innerBottomRight: AppTheme.bevelInnerMid

        Image {
            anchors.fill: parent
            anchors.margins: 2
            fillMode: Image.Tile
            smooth: false
            source: AppTheme.asset("assets/forbuttons.png")
        }
        Text {
            id: valueText
            textFormat: Text.PlainText
            objectName: "value"
            x: 14
            anchors.verticalCenter: parent.verticalCenter
            width: 90
            text: card.value
            font.family: AppTheme.kelvo
            font.pixelSize: 36
            color: AppTheme.navy
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Column {
            anchors.left: valueText.right
            anchors.leftMargin: 10
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4

            Text {
                textFormat: Text.PlainText
                objectName: "subtitle"
                width: parent.width
                text: card.subtitle
                font.family: AppTheme.kelvo
                font.pixelSize: 16
                color: AppTheme.label
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Text {
                textFormat: Text.PlainText
                width: parent.width
                text: card.label
                font.family: AppTheme.robotoMono
                font.pixelSize: 12
                color: AppTheme.label
                elide: Text.ElideRight
            }
        }
    }
}
