import QtQuick
import Kelvo.Controls

// What lies under an open dialog: it swallows every tap outside the dialog window (reporting it as
// `tapped`) and dims the window from `dimTop` down, so the application header can stay undimmed.
Item {
    id: barrier

    property int dimTop: 81
    signal tapped()

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        onClicked: barrier.tapped()
        onWheel: (wheel) => wheel.accepted = true
    }
    Rectangle {
        objectName: "dimming"
        x: 0
        y: barrier.dimTop
        width: barrier.width
        height: Math.max(0, barrier.height - barrier.dimTop)
        color: AppTheme.dimming
    }
}
