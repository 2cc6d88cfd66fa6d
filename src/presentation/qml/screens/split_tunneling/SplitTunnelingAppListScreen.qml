import QtQuick
import Kelvo
import Kelvo.Controls

// One application list (the bypassed one when `bypassed`, else the routed one): ticks, select-all,
// "remove (N)" and "+ add app", which opens the system's file picker. Everything shown comes from the
// view model.
Rectangle {
    id: screen

    // True for the list of apps that bypass the tunnel.
    property bool bypassed

    color: AppTheme.primaryBlue

    SplitTunnelingAppListViewModel {
        id: viewModel
        bypassed: screen.bypassed
        splitTunneling: Providers.splitTunneling
        connection: Providers.connection
        keys: Providers.vpnKeys
        dialogs: AppDialogs
        router: Router
    }

    ScreenTitleBar {
        id: titleBar
        width: parent.width
        height: 81
        title: qsTr("Split Tunneling")
        picture: "assets/settings.png"
        backAction: Router.canPop ? () => viewModel.back() : null
    }

    Item {
        id: body
        anchors.top: titleBar.bottom
        anchors.bottom: notice.visible ? notice.top : footer.top
        width: Math.min(parent.width, 540)
        x: Math.round((parent.width - width) / 2)

        Column {
            id: heading
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 4

            Text {
                textFormat: Text.PlainText
                objectName: "listTitle"
                width: parent.width
                wrapMode: Text.Wrap
                text: viewModel.title
                color: "white"
                font.family: AppTheme.kelvo
                font.pixelSize: 18
            }
            Text {
                textFormat: Text.PlainText
                width: parent.width
                wrapMode: Text.Wrap
                text: viewModel.description
                color: Qt.rgba(1, 1, 1, 0.6)
                font.family: AppTheme.robotoMono
                font.pixelSize: 13
            }
        }

        Item {
            id: selectStrip
            anchors.top: heading.bottom
            anchors.topMargin: 8
            x: 16
            width: parent.width - 32
            height: viewModel.isEmpty ? 0 : 40

            Row {
                objectName: "selectAll"
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                visible: !viewModel.isEmpty && viewModel.selectedCount > 0

                Text {
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Select all")
                    color: "white"
                    font.family: AppTheme.kelvo
                    font.pixelSize: 14
                }
                PixelCheckbox {
                    objectName: "selectAllBox"
                    checked: viewModel.allSelected
                    accessibleName: qsTr("Select all")
                    onTapped: viewModel.toggleSelectAll()
                }
            }
        }

        Column {
            objectName: "emptyState"
            anchors.centerIn: listArea
            width: listArea.width
            spacing: 8
            visible: viewModel.isEmpty

            Text {
                textFormat: Text.PlainText
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: qsTr("No apps added")
                color: "white"
                font.family: AppTheme.kelvo
                font.pixelSize: 16
            }
            Text {
                textFormat: Text.PlainText
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: qsTr("Tap \"Add app\" to get started")
                color: Qt.rgba(1, 1, 1, 0.6)
                font.family: AppTheme.robotoMono
                font.pixelSize: 13
            }
        }

        Item {
            id: listArea
            anchors.top: selectStrip.bottom
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 8
            x: 16
            width: parent.width - 32

            W95SunkenBox {
                width: parent.width
                height: Math.min(404, parent.height)
                visible: !viewModel.isEmpty

                ListView {
                    id: list
                    objectName: "appList"
                    anchors.fill: parent
                    anchors.margins: 4
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    model: viewModel.model
                    delegate: AppRow {
                        width: ListView.view.width
                        onToggled: (name) => viewModel.toggle(name)
                    }
                }
            }
        }
    }

    ChangesPendingNotice {
        id: notice
        objectName: "changesPendingNotice"
        anchors.bottom: footer.top
        width: parent.width
        visible: viewModel.changesPending || viewModel.reconnecting
        busy: viewModel.reconnecting
        onReconnectTapped: viewModel.reconnect()
    }

    Item {
        id: footer
        anchors.bottom: parent.bottom
        width: Math.min(parent.width, 540)
        x: Math.round((parent.width - width) / 2)
        height: 16 + 50 + 24

        Row {
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 12

            PixelActionButton {
                objectName: "addAppButton"
                width: viewModel.isEmpty ? parent.width : (parent.width - 12) / 2
                height: 50
                labelSize: 16
                loading: viewModel.adding
                text: qsTr("+ add app")
                action: () => viewModel.addApp()
            }
            PixelActionButton {
                objectName: "removeButton"
                visible: !viewModel.isEmpty
                width: (parent.width - 12) / 2
                height: 50
                labelSize: 16
                text: viewModel.removeLabel
                action: viewModel.selectedCount > 0 ? () => viewModel.removeSelected() : null
            }
        }
    }
}
