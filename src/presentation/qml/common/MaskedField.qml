import QtQuick
import Kelvo.Controls

// The masked host name strip: green status dot, "Masked" and the value, centred in a white sunken field.
Bevel {
    id: field

    property string maskedValue

    face: "white"
    outerTopLeft: AppTheme.bevelOuterDark
    outerBottomRight: AppTheme.bevelLight
    innerTopLeft: AppTheme.bevelInnerDark
    innerBottomRight: AppTheme.bevelInnerMid
    implicitHeight: row.implicitHeight + 28 + insetTopLeft + insetBottomRight

    // Dot, gap, word, gap and value, centred together; the value gives way first.
    Item {
        id: row
        readonly property real valueWidth: Math.min(value.implicitWidth, field.width - 32 - 28 - word.implicitWidth
                                                    - field.insetTopLeft - field.insetBottomRight)
        width: 28 + word.implicitWidth + Math.max(0, valueWidth)
        implicitHeight: Math.max(word.implicitHeight, 10)
        height: implicitHeight
        anchors.centerIn: parent

        Rectangle {
            id: dot
            anchors.verticalCenter: parent.verticalCenter
            width: 10
            height: 10
            radius: 5
            color: AppTheme.statusGreen
            border.width: 1
            border.color: AppTheme.statusGreenOutline
            Rectangle {   // soft highlight in the upper half
                x: 2
                y: 1.5
                width: 6
                height: 3.5
                radius: 2
                color: Qt.rgba(1, 1, 1, 0.55)
            }
        }
        Text {
            id: word
            textFormat: Text.PlainText
            x: 20
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Masked")
            font: AppTheme.maskedFont
            color: AppTheme.label
        }
        Text {
            id: value
            textFormat: Text.PlainText
            objectName: "maskedValue"
            x: word.x + word.implicitWidth + 8
            width: Math.max(0, row.valueWidth)
            anchors.verticalCenter: parent.verticalCenter
            text: field.maskedValue
            font: AppTheme.maskedFont
            color: AppTheme.maskedValue
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
}
