import QtQuick
import Kelvo
import Kelvo.Controls

// The main page: the application header, a pager with the VPN and setup pages, and the bottom
// navigation bar. A tab tap animates the pager; a swipe moves the selected tab with it.
Rectangle {
    id: shell

    // BottomNavTab: 0 = vpn, 1 = setup.
    property int initialTab: 0
    // _selected
    property int selected: initialTab
    readonly property alias pager: pager

    color: AppTheme.primaryBlue

    // _onTabTap: 250 ms, ease-in-out (the CSS curve).
    function onTabTap(index: int) {
        if (index === shell.selected)
            return
        pageAnimation.stop()
        pageAnimation.from = pager.contentX
        pageAnimation.to = pager.originX + index * pager.width
        pageAnimation.targetIndex = index
        pageAnimation.start()
    }

    // A new width resizes both pages after the pager has moved: once they have their new size, put
    // the selected page back in view (a slide still under way lands on its target).
    function keepSelectedPage() {
        if (pageAnimation.running) {
            pageAnimation.stop()
            shell.selected = pageAnimation.targetIndex
        }
        pager.forceLayout()
        pager.positionViewAtIndex(shell.selected, ListView.Beginning)
    }

    AppHeader {
        id: header
        anchors.top: parent.top
        width: parent.width
    }

    ListView {
        id: pager

        // The page the pager shows, from its position.
        readonly property int pageIndex: width > 0 ? Math.round((contentX - originX) / width) : 0

        objectName: "pager"
        anchors.top: header.bottom
        anchors.bottom: bottomNav.top
        width: parent.width
        clip: true
        orientation: ListView.Horizontal
        snapMode: ListView.SnapOneItem
        boundsBehavior: Flickable.StopAtBounds
        // Both pages stay alive while the shell lives.
        cacheBuffer: Math.max(1, width * 2)
        model: pages

        // _onPageChanged: the page the pager settled on selects its tab.
        onMovementEnded: shell.selected = pageIndex
        onWidthChanged: Qt.callLater(shell.keepSelectedPage)
        Component.onCompleted: positionViewAtIndex(shell.initialTab, ListView.Beginning)
    }

    NumberAnimation {
        id: pageAnimation
        property int targetIndex: 0
        target: pager
        property: "contentX"
        duration: 250
        easing.type: Easing.Bezier
        easing.bezierCurve: [0.42, 0.0, 0.58, 1.0, 1.0, 1.0]
        onFinished: shell.selected = targetIndex
    }

    ObjectModel {
        id: pages
        Loader {
            width: pager.width
            height: pager.height
            source: "qrc:/Kelvo/screens/home/HomeScreen.qml"
        }
        Loader {
            width: pager.width
            height: pager.height
            source: "qrc:/Kelvo/screens/setup/SetupScreen.qml"
        }
    }

    BottomNav {
        id: bottomNav
        anchors.bottom: parent.bottom
        width: parent.width
        selected: shell.selected
        onTabTapped: index => shell.onTabTap(index)
    }
}
