import QtQuick
import Kelvo

// One tab of the bottom bar: 50 high, a 32-pixel icon and a bold label; sunken when selected.
Item {
    id: tab

    property url icon
    property string label
    property bool pressedLook: false

    signal tapped()

    height: 50

    // Raised: light top/left, dark bottom/right; sunken swaps them.
    Rectangle { anchors.fill: parent; color: tab.pressedLook ? "#262626" : "#F0F0F0" }
    Rectangle {
        x: 2; y: 2
        width: parent.width - 2; height: parent.height - 2
        color: tab.pressedLook ? "#F0F0F0" : "#262626"
    }
    Rectangle {
        x: 2; y: 2
        width: parent.width - 4; height: parent.height - 4
        color: "#C3C3C3"
        Image {
            anchors.fill: parent
            visible: tab.pressedLook
            fillMode: Image.Tile
            source: tab.pressedLook ? "qrc:/assets/forbuttons.png" : ""
        }
    }

    Row {
        anchors.centerIn: parent
        spacing: 8
        Image {
            width: 32
            height: 32
            anchors.verticalCenter: parent.verticalCenter
            source: tab.icon
            smooth: false
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: tab.label
            color: "#303030"
            font.pixelSize: 18
            font.bold: true
        }
    }

    TapHandler {
        onTapped: tab.tapped()
    }
}
