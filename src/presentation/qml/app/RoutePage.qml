import QtQuick
import Kelvo
import Kelvo.Controls

// One routed page: loads its screen's file with the arguments the route gives it. A focus scope, so
// the page on top keeps the field or button that had the keyboard's focus in it.
FocusScope {
    id: routePage

    property var page: ({})
    readonly property string screen: page.screen || ""
    readonly property alias screenItem: loader.item

    Loader {
        id: loader
        anchors.fill: parent
        focus: true
        Component.onCompleted: setSource(routePage.page.source, routePage.page.arguments || {})
    }
}
