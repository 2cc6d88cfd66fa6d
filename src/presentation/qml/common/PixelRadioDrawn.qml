import QtQuick
import Kelvo.Controls

// The drawn 12 by 12 radio of the split tunnelling mode rows: the ring, with the dot when selected.
Item {
    id: root
    property bool selected: false
    width: 12
    height: 12

    SvgImage {
        anchors.fill: parent
        svg: AppSvg.radioRing
    }
    SvgImage {
        objectName: "dot"
        anchors.centerIn: parent
        width: 4
        height: 4
        svg: AppSvg.radioDot
        visible: root.selected
    }
}
