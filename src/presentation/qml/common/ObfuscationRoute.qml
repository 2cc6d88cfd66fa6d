import QtQuick
import Kelvo.Controls

// The masking dialog over the current screen; any tap outside the window closes it.
Item {
    id: route

    property QtObject bridge
    property string maskedValue

    anchors.fill: parent

    DialogBarrier {
        anchors.fill: parent
        dimTop: 81
        onTapped: route.bridge.barrierTapped()
    }

    ObfuscationDialog {
        anchors.fill: parent
        maskedValue: route.maskedValue
        onCloseRequested: route.bridge.trigger(0)
    }
}
