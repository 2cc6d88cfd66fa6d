import QtQuick
import Kelvo.Controls

// The small square grey button of the key card: 32 by 32 around a centred child (an icon), named
// for a screen reader by `accessibleName` (what the icon means).
Item {
    id: root

    property var action: null
    property string accessibleName
    readonly property bool pressed: press.down
    default property alias content: frame.content

    signal tapped()

    implicitWidth: 32
    implicitHeight: 32

    Bevel {
        id: frame
        anchors.fill: parent
        outerTopLeft: root.pressed ? AppTheme.bevelOuterDark : AppTheme.bevelLight
        outerBottomRight: root.pressed ? AppTheme.bevelLight : AppTheme.bevelOuterDark
        innerTopLeft: root.pressed ? AppTheme.bevelInnerDark : "transparent"
        innerBottomRight: root.pressed ? "transparent" : AppTheme.bevelInnerDark
    }

    PressArea {
        id: press
        anchors.fill: parent
        text: root.accessibleName
        onTapped: {
            root.tapped()
            if (typeof root.action === "function")
                root.action()
        }
    }
}
