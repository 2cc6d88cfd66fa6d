import QtQuick
import Kelvo.Controls

// The keyboard focus mark of a control: a dotted outline `inset` pixels inside its parent, drawn over
// what the control shows.
Item {
    id: mark

    property bool shown: false
    property int inset: 4
    property color color: "black"

    objectName: "focusMark"
    anchors.fill: parent
    anchors.margins: mark.inset
    z: 1
    visible: mark.shown

    DashedBorderPainter {
        width: mark.width
        height: mark.height
        boxWidth: mark.width - 1
        boxHeight: mark.height - 1
        color: mark.color
    }
}
