import QtQuick
import Kelvo.Controls

// The result notice over the whole window: everything dimmed, taps outside do nothing.
Item {
    id: route

    property QtObject bridge
    property bool success: true
    property string message
    property string buttonLabel

    anchors.fill: parent

    DialogBarrier {
        anchors.fill: parent
        dimTop: 0
    }

    PixelResultDialog {
        anchors.fill: parent
        success: route.success
        message: route.message
        buttonLabel: route.buttonLabel
        onCloseRequested: route.bridge.trigger(0)
    }
}
