import QtQuick
import Kelvo.Controls

// The large round connect button, 152 across: a white power symbol on a blue disc, or a white turning
// ring while the connection starts or stops (taps are ignored then). The disc's colour changes over
// 250 ms.
Item {
    id: root

    property bool busy: false
    property color discColor: "#006BD5"
    // What a screen reader calls it (the owner says whether it connects or disconnects).
    property string accessibleName

    signal tapped()

    width: 152
    height: 152

    // Outer rim with the pixel bevel's light and shade, then the disc.
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: AppTheme.face
        border.width: 3
        border.color: AppTheme.bevelOuterDark
    }
    Rectangle {
        anchors.fill: parent
        anchors.margins: 8
        radius: width / 2
        color: "transparent"
        border.width: 3
        border.color: press.down ? AppTheme.bevelInnerDark : AppTheme.bevelLight
    }

    Rectangle {
        id: disc
        objectName: "connectDisc"
        anchors.fill: parent
        anchors.margins: 11
        radius: width / 2
        color: root.discColor
        Behavior on color {
            ColorAnimation { duration: 250 }
        }
    }

    SvgImage {
        objectName: "powerIcon"
        anchors.centerIn: parent
        anchors.verticalCenterOffset: press.down ? 1 : 0
        width: 50
        height: 53
        svg: AppSvg.power
        visible: !root.busy
    }

    ProgressRing {
        anchors.centerIn: parent
        width: 56
        height: 56
        color: "white"
        visible: root.busy
    }

    PressArea {
        id: press
        anchors.fill: parent
        active: !root.busy
        text: root.accessibleName
        focusInset: 0
        focusColor: "white"
        onTapped: root.tapped()
    }
}
