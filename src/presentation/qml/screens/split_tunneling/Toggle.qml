import QtQuick
import Kelvo.Controls

// The pill switch: the bright green knob at the right when on, the white one at the left when off. A tap
// reports the value it asks for; the owner decides and passes `on` back.
Item {
    id: root

    property bool on: false
    property string accessibleName

    signal toggled(bool value)

    width: 80
    height: 40

    Rectangle {
        anchors.fill: parent
        radius: 20
        color: Qt.rgba(1, 1, 1, 0.2)
    }
    Rectangle {
        objectName: "knob"
        readonly property real inset: 6.67
        width: 26.67
        height: 26.67
        radius: width / 2
        y: inset
        x: root.on ? root.width - inset - width : inset
        color: root.on ? AppTheme.brightGreen : "white"

        Behavior on x {
            NumberAnimation {
                duration: 150
                easing.type: Easing.InOutQuad
            }
        }
    }
    PressArea {
        anchors.fill: parent
        text: root.accessibleName
        focusColor: "white"
        Accessible.checkable: true
        Accessible.checked: root.on
        onTapped: root.toggled(!root.on)
    }
}
