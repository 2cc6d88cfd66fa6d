import QtQuick
import Kelvo
import Kelvo.Controls

// One routed page: loads its screen's file with the arguments the route gives it.
Item {
    id: routePage

    property var page: ({})
    readonly property string screen: page.screen || ""
    readonly property alias screenItem: loader.item

    Loader {
        id: loader
        anchors.fill: parent
        Component.onCompleted: setSource(routePage.page.source, routePage.page.arguments || {})
    }
}
