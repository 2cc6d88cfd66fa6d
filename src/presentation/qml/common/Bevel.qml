import QtQuick
import Kelvo.Controls

// A control frame: two nested rectangles of edges around a face. An edge colour left transparent
// takes no room (a frame with only right and bottom outer edges is a drop shadow). Children go
// inside both frames.
Item {
    id: root

    property color face: AppTheme.face
    property url faceTile: ""            // a picture tiled over the face (the pressed hatch)
    property color outerTopLeft: "transparent"
    property color outerBottomRight: "transparent"
    property color innerTopLeft: "transparent"
    property color innerBottomRight: "transparent"
    property int outerWidth: 2
    property int innerTopLeftWidth: 2
    property int innerBottomRightWidth: 2

    readonly property int outerTL: outerTopLeft.a > 0 ? outerWidth : 0
    readonly property int outerBR: outerBottomRight.a > 0 ? outerWidth : 0
    readonly property int innerTL: innerTopLeft.a > 0 ? innerTopLeftWidth : 0
    readonly property int innerBR: innerBottomRight.a > 0 ? innerBottomRightWidth : 0
    readonly property int insetTopLeft: outerTL + innerTL
    readonly property int insetBottomRight: outerBR + innerBR

    default property alias content: body.data

    // Outer frame, top/left first so the bottom/right edges own the corners.
    Rectangle { x: 0; y: 0; width: root.width; height: root.outerTL; color: root.outerTopLeft }
    Rectangle { x: 0; y: 0; width: root.outerTL; height: root.height; color: root.outerTopLeft }
    Rectangle { x: 0; y: root.height - root.outerBR; width: root.width; height: root.outerBR; color: root.outerBottomRight }
    Rectangle { x: root.width - root.outerBR; y: 0; width: root.outerBR; height: root.height; color: root.outerBottomRight }

    Item {
        id: innerBox
        x: root.outerTL
        y: root.outerTL
        width: root.width - root.outerTL - root.outerBR
        height: root.height - root.outerTL - root.outerBR

        Rectangle { anchors.fill: parent; color: root.face }
        Image {
            anchors.fill: parent
            visible: root.faceTile.toString() !== ""
            source: root.faceTile
            fillMode: Image.Tile
            smooth: false
        }
        Rectangle { x: 0; y: 0; width: innerBox.width; height: root.innerTL; color: root.innerTopLeft }
        Rectangle { x: 0; y: 0; width: root.innerTL; height: innerBox.height; color: root.innerTopLeft }
        Rectangle { x: 0; y: innerBox.height - root.innerBR; width: innerBox.width; height: root.innerBR; color: root.innerBottomRight }
        Rectangle { x: innerBox.width - root.innerBR; y: 0; width: root.innerBR; height: innerBox.height; color: root.innerBottomRight }
    }

    Item {
        id: body
        x: root.insetTopLeft
        y: root.insetTopLeft
        width: root.width - root.insetTopLeft - root.insetBottomRight
        height: root.height - root.insetTopLeft - root.insetBottomRight
    }
}
