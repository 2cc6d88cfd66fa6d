import QtQuick
import Kelvo
import Kelvo.Controls

// The split tunnelling settings: the switch, the routing mode (inert while switched off) and the two
// lists with their counts and "add". Everything shown comes from the view model.
Rectangle {
    id: screen

    color: AppTheme.primaryBlue
    // A warning does not wait for the user's return from another page.
    onVisibleChanged: {
        if (!visible)
            warning.hide()
    }

    SplitTunnelingSettingsViewModel {
        id: viewModel
        splitTunneling: Providers.splitTunneling
        connection: Providers.connection
        keys: Providers.vpnKeys
        router: Router
        onEmptyListRefused: warning.show()
    }

    component Divider: Column {
        width: parent ? parent.width : 0
        Rectangle {
            width: parent.width
            height: 1
            color: "#003883"
        }
        Rectangle {
            width: parent.width
            height: 1
            color: "#24FFFFFF"
        }
    }
    component SectionLabel: Text {
        width: parent ? parent.width : 0
        leftPadding: 16
        rightPadding: 16
        topPadding: 20
        bottomPadding: 10
        color: Qt.rgba(1, 1, 1, 0.6)
        font.family: AppTheme.kelvo
        font.pixelSize: 15
    }

    ScreenTitleBar {
        id: titleBar
        width: parent.width
        height: 81
        title: qsTr("Split Tunneling")
        picture: "assets/settings.png"
        backAction: Router.canPop ? () => viewModel.back() : null
    }

    Flickable {
        id: scroll
        anchors.top: titleBar.bottom
        anchors.bottom: notice.visible ? notice.top : parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        contentHeight: column.implicitHeight + 24

        Column {
            id: column
            width: Math.min(scroll.width, 540)
            x: Math.round((scroll.width - width) / 2)

            Item {
                width: parent.width
                height: 72
                Text {
                    textFormat: Text.PlainText
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Split tunneling")
                    color: "white"
                    font.family: AppTheme.kelvo
                    font.pixelSize: 16
                }
                Toggle {
                    objectName: "enabledToggle"
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    on: viewModel.enabled
                    accessibleName: qsTr("Split tunneling")
                    onToggled: (value) => viewModel.setEnabled(value)
                }
            }
            Divider {}
            SectionLabel {
                text: qsTr("Routing mode")
            }
            RoutingModeItem {
                objectName: "routeMode"
                width: parent.width
                title: qsTr("Route through VPN")
                description: qsTr("Only selected apps use the secure tunnel. All others connect directly.")
                selected: !viewModel.bypassMode
                active: viewModel.enabled
                onTapped: viewModel.setBypassMode(false)
            }
            RoutingModeItem {
                objectName: "bypassMode"
                width: parent.width
                title: qsTr("Bypass VPN")
                description: qsTr("Selected apps connect directly to the network. All others use VPN.")
                selected: viewModel.bypassMode
                active: viewModel.enabled
                onTapped: viewModel.setBypassMode(true)
            }
            Item {
                width: 1
                height: 12
            }
            Divider {}
            SectionLabel {
                text: qsTr("Apps")
            }
            AppListRow {
                objectName: "routedRow"
                width: parent.width
                title: qsTr("Routed Apps")
                countText: viewModel.routedCountText
                onAddTapped: viewModel.openList(false)
            }
            Divider {}
            AppListRow {
                objectName: "bypassedRow"
                width: parent.width
                title: qsTr("Bypassed apps")
                countText: viewModel.bypassedCountText
                onAddTapped: viewModel.openList(true)
            }
            Divider {}
        }
    }

    ChangesPendingNotice {
        id: notice
        objectName: "changesPendingNotice"
        anchors.bottom: parent.bottom
        width: parent.width
        visible: viewModel.changesPending || viewModel.reconnecting
        busy: viewModel.reconnecting
        onReconnectTapped: viewModel.reconnect()
    }

    EmptyListWarning {
        id: warning
        objectName: "emptyListWarning"
        width: Math.min(parent.width - 32, 540)
        x: Math.round((parent.width - width) / 2)
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
    }
}
