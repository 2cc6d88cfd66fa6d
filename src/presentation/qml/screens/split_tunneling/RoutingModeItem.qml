import QtQuick
import Kelvo.Controls

// One routing mode: the radio, its title and below it what the mode does. While `active` is false (split
// tunnelling switched off) it is dimmed and ignores taps.
Item {
    id: root

    property string title
    property string description
    property bool selected: false
    property bool active: true

    signal tapped()

    implicitHeight: content.implicitHeight + 16
    opacity: root.active ? 1 : 0.4

    Column {
        id: content
        x: 16
        y: 8
        width: root.width - 32
        spacing: 4

        Row {
            spacing: 10
            PixelRadioDrawn {
                anchors.verticalCenter: parent.verticalCenter
                selected: root.selected
            }
            Text {
                textFormat: Text.PlainText
                text: root.title
                color: "white"
                font.family: AppTheme.kelvo
                font.pixelSize: 16
            }
        }
        Text {
            textFormat: Text.PlainText
            x: 22
            width: parent.width - 22
            wrapMode: Text.Wrap
            text: root.description
            color: Qt.rgba(1, 1, 1, 0.6)
            font.family: AppTheme.robotoMono
            font.pixelSize: 13
            lineHeight: 1.35
        }
    }
    PressArea {
        anchors.fill: parent
        active: root.active
        text: root.title
        focusColor: "white"
        Accessible.checkable: true
        Accessible.checked: root.selected
        onTapped: root.tapped()
    }
}
