import QtQuick
import Kelvo.Controls

// A square grey button 50 by 50 around a centred icon (an AppSvg drawing). Pressed, the face shows
// the hatch picture and the dashed outline goes; the outline also marks the keyboard's focus.
// `accessibleName` says what the icon means.
Item {
    id: root

    property string icon
    property int iconWidth: 24
    property int iconHeight: 24
    property var action: null
    property string accessibleName
    readonly property bool pressed: press.down

    signal tapped()

    implicitWidth: 50
    implicitHeight: 50

    Bevel {
        anchors.fill: parent
        faceTile: root.pressed ? AppTheme.asset("assets/forbuttons.png") : ""
        outerTopLeft: root.pressed ? AppTheme.bevelOuterDark : AppTheme.bevelLight
        outerBottomRight: root.pressed ? AppTheme.bevelLight : AppTheme.bevelOuterDark
        innerTopLeft: root.pressed ? AppTheme.bevelInnerDark : "transparent"
        innerBottomRight: root.pressed ? AppTheme.bevelInnerMid : AppTheme.bevelInnerDark

        DashedBorder {
            anchors.centerIn: parent
            width: root.iconWidth
            height: root.iconHeight
            showOutline: press.visualFocus
            enabled: !root.pressed
            visible: true
            SvgImage {
                width: root.iconWidth
                height: root.iconHeight
                svg: root.icon
            }
        }
    }

    PressArea {
        id: press
        anchors.fill: parent
        text: root.accessibleName
        drawsFocusMark: false
        onTapped: {
            root.tapped()
            if (typeof root.action === "function")
                root.action()
        }
    }
}
