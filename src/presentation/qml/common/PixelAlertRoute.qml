import QtQuick
import Kelvo.Controls

// An alert over the current screen: the barrier below the header and the alert window.
Item {
    id: route

    property QtObject bridge
    property string title
    property string message
    property var labels: []
    property bool showIcon: true
    property bool barrierDismissible: false

    anchors.fill: parent

    DialogBarrier {
        anchors.fill: parent
        dimTop: 81
        onTapped: route.bridge.barrierTapped()
    }

    PixelAlertDialog {
        anchors.fill: parent
        title: route.title
        message: route.message
        showIcon: route.showIcon
        actions: {
            const list = []
            for (let i = 0; i < route.labels.length; ++i)
                list.push({ label: route.labels[i] })
            return list
        }
        onActionTriggered: (index) => route.bridge.trigger(index)
    }
}
