import QtQuick

// A small white pixel drawing of a device on the card's teal square: "phone", "laptop" or "tv".
Item {
    id: root

    property string kind: "phone"

    width: 14
    height: 14

    // phone: a tall body with a dark screen
    Rectangle { visible: root.kind === "phone"; x: 3; y: 0; width: 8; height: 14; color: "white" }
    Rectangle { visible: root.kind === "phone"; x: 4; y: 2; width: 6; height: 9; color: "#02007F" }
    // laptop: a screen over a wider base
    Rectangle { visible: root.kind === "laptop"; x: 2; y: 2; width: 10; height: 8; color: "white" }
    Rectangle { visible: root.kind === "laptop"; x: 3; y: 3; width: 8; height: 6; color: "#02007F" }
    Rectangle { visible: root.kind === "laptop"; x: 0; y: 10; width: 14; height: 2; color: "white" }
    // tv: a wide screen on a foot
    Rectangle { visible: root.kind === "tv"; x: 0; y: 2; width: 14; height: 9; color: "white" }
    Rectangle { visible: root.kind === "tv"; x: 1; y: 3; width: 12; height: 7; color: "#02007F" }
    Rectangle { visible: root.kind === "tv"; x: 5; y: 11; width: 4; height: 2; color: "white" }
}
