import QtQuick
import Kelvo
import Kelvo.Controls

// How many of the account's device slots are used: a sunken black track filled green to the share
// used, with "used/total" over it.
Bevel {
    id: root

    property int used: 0
    property int total: 1
    readonly property real fraction: root.total > 0 ? Math.max(0, Math.min(1, root.used / root.total)) : 0

    implicitHeight: 37
    face: "black"
    outerTopLeft: AppTheme.bevelOuterDark
    outerBottomRight: AppTheme.bevelLight
    innerTopLeft: AppTheme.bevelInnerDark
    innerBottomRightWidth: 0

    Accessible.role: Accessible.ProgressBar
    Accessible.name: label.text

    Rectangle {
        objectName: "slotFill"
        width: Math.round(parent.width * root.fraction)
        height: parent.height
        color: "#00C100"
    }
    Text {
        id: label
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: root.used + "/" + root.total
        color: "white"
        font.family: AppTheme.kelvo
        font.pixelSize: 20
        font.letterSpacing: 1.0
    }
}
