import QtQuick
import Kelvo.Controls

// The press cycle shared by every pixel button: pointer down sets `down` (the pressed look), release
// inside clears it and taps, sliding off clears it without a tap. No animation, no delay.
// While `active` is false nothing happens (and presses do not reach what lies below).
MouseArea {
    id: area

    property bool active: true
    property bool down: false

    signal tapped()

    onPressed: {
        if (area.active)
            area.down = true
    }
    onPositionChanged: {
        if (area.down && !area.containsMouse)
            area.down = false
    }
    onReleased: {
        if (!area.down)
            return
        area.down = false
        if (area.active && area.containsMouse)
            area.tapped()
    }
    onCanceled: area.down = false
    onActiveChanged: {
        if (!area.active)
            area.down = false
    }
}
