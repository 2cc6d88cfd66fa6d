import QtQuick
import Kelvo.Controls

// The main text button. Enabled while `action` is a function and the button is not loading; a
// disabled or loading button neither taps nor shows the pressed look. The dotted outline inside it
// shows under the pointer and while it has the keyboard's focus.
Item {
    id: root

    property string text
    property var action: null
    property bool loading: false
    property int labelSize: 18
    property color faceColor: AppTheme.face
    // What a screen reader calls it: its text, unless its face shows a picture instead.
    property string accessibleName: root.text

    readonly property bool active: typeof root.action === "function" && !root.loading
    readonly property bool pressed: press.down
    readonly property bool hovered: dashes.hovered

    signal tapped()

    implicitWidth: 200
    implicitHeight: 50

    Bevel {
        anchors.fill: parent
        face: root.faceColor
        outerTopLeft: root.pressed ? AppTheme.bevelOuterDark : "transparent"
        outerBottomRight: root.pressed ? AppTheme.bevelLight : AppTheme.bevelOuterDark
        innerTopLeft: root.pressed ? AppTheme.bevelInnerDark : AppTheme.bevelLight
        innerBottomRight: root.pressed ? AppTheme.bevelInnerMid : AppTheme.bevelInnerDark

        DashedBorder {
            id: dashes
            anchors.fill: parent
            anchors.margins: 4
            visible: !root.loading
            showOutline: press.visualFocus

            Text {
                textFormat: Text.PlainText
                objectName: "label"
                anchors.fill: parent
                leftPadding: 8
                rightPadding: 8
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: root.text
                font.family: AppTheme.kelvo
                font.weight: Font.Medium
                font.pixelSize: root.labelSize
                color: root.active ? AppTheme.label : AppTheme.disabledLabel
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }

        ProgressRing {
            anchors.centerIn: parent
            visible: root.loading
        }
    }

    PressArea {
        id: press
        anchors.fill: parent
        active: root.active
        text: root.accessibleName
        drawsFocusMark: false
        onTapped: {
            root.tapped()
            root.action()
        }
    }
}
