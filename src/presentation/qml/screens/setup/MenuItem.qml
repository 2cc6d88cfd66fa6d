import QtQuick
import Kelvo
import Kelvo.Controls

// One row of the setup menu: picture, label and a chevron at the right end, over the two-line divider.
// The whole row taps.
Item {
    id: root

    property string text
    property string picture
    property var action: null

    implicitHeight: 50 + 20 + divider.height

    Image {
        id: image
        x: 12
        y: 10
        width: 50
        height: 50
        smooth: false
        source: AppTheme.asset(root.picture)
    }

    Text {
        textFormat: Text.PlainText
        anchors.left: image.right
        anchors.leftMargin: 14
        anchors.right: chevron.left
        anchors.rightMargin: 10
        anchors.verticalCenter: image.verticalCenter
        text: root.text
        color: "white"
        font.family: AppTheme.kelvo
        font.pixelSize: 16
        elide: Text.ElideRight
    }

    SvgImage {
        id: chevron
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: image.verticalCenter
        width: 7
        height: 12
        svg: AppSvg.chevron
    }

    Column {
        id: divider
        anchors.bottom: parent.bottom
        width: parent.width
        Rectangle { width: parent.width; height: 1; color: "#003883" }
        Rectangle { width: parent.width; height: 1; color: "#24FFFFFF" }
    }

    PressArea {
        anchors.fill: parent
        text: root.text
        focusColor: "white"
        onTapped: {
            if (typeof root.action === "function")
                root.action()
        }
    }
}
