import QtQuick
import Kelvo
import Kelvo.Controls

// The application frame: the routed screens on the dark theme background. Dialogs open over it on
// the window's own layer.
Rectangle {
    color: AppTheme.darkTheme.pageBackground

    RouterView {
        anchors.fill: parent
        focus: true
    }
}
