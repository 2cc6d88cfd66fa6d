import QtQuick
import QtQuick.Templates as T
import Kelvo.Controls

// The press cycle shared by every pixel button, as a button of Qt Quick Controls with nothing drawn:
// pointer down sets `down` (the pressed look), release inside taps, sliding off clears it without a
// tap. No animation, no delay. The keyboard reaches it with Tab (a click does not take the focus
// from a text field), Space and Enter tap it, and while it has the keyboard's focus a dotted mark
// shows inside it. Its `text` is the name a screen reader gives it: the owner's label, or what its
// picture means. While `active` is false nothing happens (and presses do not reach what lies below).
T.AbstractButton {
    id: area

    property bool active: true
    // The focus mark: its distance from the area's edges and its colour (white on dark faces).
    property int focusInset: 4
    property color focusColor: "black"
    // Off where the control marks its focus itself (with the outline it shows under the pointer).
    property bool drawsFocusMark: true

    signal tapped()

    // Fires as a tap does (the accessible press action and Enter come here too).
    function tap() {
        if (area.active)
            area.tapped()
    }

    padding: 0
    background: null
    contentItem: null
    focusPolicy: area.active ? Qt.TabFocus : Qt.NoFocus
    // The pointer's outline is the control's (a hover handler under this area must keep seeing it).
    hoverEnabled: false
    down: area.pressed && area.active

    Accessible.role: Accessible.Button
    Accessible.name: area.text
    Accessible.onPressAction: area.tap()

    onClicked: area.tap()
    Keys.onPressed: (event) => {
        if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter)
            return
        event.accepted = true
        if (!event.isAutoRepeat)
            area.tap()
    }

    FocusMark {
        shown: area.drawsFocusMark && area.visualFocus
        inset: area.focusInset
        color: area.focusColor
    }
}
