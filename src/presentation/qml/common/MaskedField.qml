import QtQuick
import Kelvo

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

    Row {
        id: row
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent.width - 32)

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
        Item { width: 10; height: 1 }
        Text {
            id: word
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Masked")
            font: AppTheme.maskedFont
            color: AppTheme.label
        }
        Item { width: 8; height: 1 }
        Text {
            objectName: "maskedValue"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, row.width - dot.width - 18 - word.implicitWidth)
            text: field.maskedValue
            font: AppTheme.maskedFont
            color: AppTheme.maskedValue
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
}
