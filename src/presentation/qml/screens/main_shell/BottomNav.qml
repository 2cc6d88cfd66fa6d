import QtQuick
import Kelvo
import Kelvo.Controls

// The grey bar with the two tabs; the selected one is drawn pressed.
Rectangle {
    id: bar

    property int selected: 0
    // The window's bottom inset (none on the desktop).
    property int bottomInset: 0

    signal tabTapped(int index)

    // _goTo: a tap on the selected tab does nothing.
    function goTo(index: int) {
        if (index !== bar.selected)
            bar.tabTapped(index)
    }

    height: 50 + 16 + bottomInset
    color: AppTheme.face

    Row {
        id: tabs
        anchors.horizontalCenter: parent.horizontalCenter
        y: 8
        spacing: 20
        readonly property real tabWidth: (Math.min(bar.width - 24, 540) - spacing) / 2

        NavTab {
            objectName: "vpnTab"
            width: tabs.tabWidth
            icon: "assets/win.webp"
            label: "VPN"
            pressedLook: bar.selected === 0
            onTapped: bar.goTo(0)
        }
        NavTab {
            objectName: "setupTab"
            width: tabs.tabWidth
            icon: "assets/logo.png"
            label: qsTr("Setup")
            pressedLook: bar.selected === 1
            onTapped: bar.goTo(1)
        }
    }
}
