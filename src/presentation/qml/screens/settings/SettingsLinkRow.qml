import QtQuick
import Kelvo
import Kelvo.Controls

// A row that opens another page: its label and a chevron at the right end; the whole row taps.
Item {
    id: root

    property string text
    property var action: null

    implicitHeight: 44

    Text {
        textFormat: Text.PlainText
        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.right: chevron.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        text: root.text
        font: AppTheme.settingsRowFont
        color: "black"
        elide: Text.ElideRight
    }

    SvgImage {
        id: chevron
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        width: 7
        height: 12
        svg: AppSvg.chevron
        tint: "black"
    }

    PressArea {
        anchors.fill: parent
        text: root.text
        onTapped: {
            if (typeof root.action === "function")
                root.action()
        }
    }
}
