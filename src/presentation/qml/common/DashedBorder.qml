import QtQuick
import Kelvo.Controls

// Draws the dotted focus outline over its child while the pointer is over it (or while
// `showOutline` is set by the owner); the child alone otherwise. Sized by its first child unless
// given a size.

Item {
    id: root

    property bool showOutline: false
    readonly property bool hovered: hover.hovered
    readonly property bool outlined: hover.hovered || root.showOutline

    default property alias content: holder.data

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    HoverHandler { id: hover }

    Item {
        id: holder
        anchors.fill: parent
    }

    DashedBorderPainter {
        x: 0
        y: 0
        width: root.width + 1
        height: root.height + 1
        boxWidth: root.width
        boxHeight: root.height
        visible: root.outlined
    }
}
