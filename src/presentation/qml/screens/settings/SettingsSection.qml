import QtQuick
import Kelvo
import Kelvo.Controls

// A window frame with the section's title on its navy strip, and its rows below at the full width.
WindowFrame {
    id: section

    property string title
    default property alias rows: column.data

    implicitHeight: insetTopLeft + strip.height + column.implicitHeight + 8 + insetBottomRight

    Rectangle {
        id: strip
        width: parent.width
        height: 40
        color: AppTheme.navy
        Accessible.role: Accessible.Heading
        Accessible.name: section.title

        Text {
            textFormat: Text.PlainText
            anchors.fill: parent
            leftPadding: 8
            rightPadding: 8
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: section.title
            color: "white"
            font.family: AppTheme.kelvo
            font.pixelSize: 18
            font.letterSpacing: 1.0
            elide: Text.ElideRight
        }
    }

    Column {
        id: column
        anchors.top: strip.bottom
        anchors.topMargin: 4
        width: parent.width
    }
}
