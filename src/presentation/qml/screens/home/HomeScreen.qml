import QtQuick
import Kelvo
import Kelvo.Controls

// The VPN page: the update button when a newer version is offered, the connect button with the status
// line (and, while connected, the server's address and mask), and the location bar at the bottom, over
// the world map. What is shown and what a tap does are the view model's.
Item {
    id: screen

    HomeViewModel {
        id: homeModel
        keys: Providers.vpnKeys
        connection: Providers.connection
        keyActions: Providers.keyActions
        dialogs: AppDialogs
        router: Router
        version: Providers.appVersion
        storePageUrl: Providers.updates.storePageUrl
    }

    // The map covers a landscape window and is fitted to the height of a portrait one.
    Image {
        anchors.centerIn: parent
        readonly property bool landscape: screen.width > screen.height
        width: landscape ? screen.width : screen.height * sourceSize.width / Math.max(1, sourceSize.height)
        height: landscape ? screen.width * sourceSize.height / Math.max(1, sourceSize.width) : screen.height
        source: AppTheme.asset("assets/Map.png")
        fillMode: Image.Stretch
        smooth: true
    }

    UpdateClientButton {
        id: updateButton
        objectName: "updateButton"
        anchors.top: parent.top
        anchors.topMargin: 16
        anchors.horizontalCenter: parent.horizontalCenter
        visible: homeModel.state.showUpdate
        onTapped: homeModel.tapUpdate()
    }

    // _ConnectionArea
    Column {
        id: connectionArea
        anchors.horizontalCenter: parent.horizontalCenter
        // The button keeps its place whatever lines appear under it.
        y: Math.max(updateButton.visible ? updateButton.y + updateButton.height + 16 : 16,
                    (screen.height - locationBar.height - 24) / 2 - 120)
        width: parent.width - 32
        spacing: 14

        ConnectionButton {
            objectName: "connectButton"
            anchors.horizontalCenter: parent.horizontalCenter
            busy: homeModel.state.busy
            discColor: homeModel.state.buttonColor
            accessibleName: homeModel.state.statusText
            onTapped: homeModel.tapConnect()
        }

        // _StatusText
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 8
            Rectangle {
                objectName: "statusLamp"
                anchors.verticalCenter: parent.verticalCenter
                width: 12
                height: 12
                radius: 6
                color: homeModel.state.lampColor
                border.width: 1
                border.color: AppTheme.statusGreenOutline
            }
            Text {
                textFormat: Text.PlainText
                objectName: "statusText"
                text: homeModel.state.statusText
                color: homeModel.state.statusTextColor
                font.family: AppTheme.kelvo
                font.pixelSize: 20
            }
        }

        Text {
            objectName: "dropReason"
            width: parent.width
            visible: text.length > 0
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            text: homeModel.state.dropReason
            color: "#FF8989"
            font.family: AppTheme.kelvo
            font.pixelSize: 14
        }

        Text {
            textFormat: Text.PlainText
            objectName: "connectedTime"
            width: parent.width
            visible: homeModel.state.connected && text.length > 0
            horizontalAlignment: Text.AlignHCenter
            text: homeModel.state.connectedTime
            color: "white"
            font.family: AppTheme.kelvo
            font.pixelSize: 16
        }

        Text {
            textFormat: Text.PlainText
            objectName: "speedText"
            width: parent.width
            visible: homeModel.state.connected
            horizontalAlignment: Text.AlignHCenter
            text: homeModel.state.speedText
            elide: Text.ElideRight
            color: "white"
            font.family: AppTheme.kelvo
            font.pixelSize: 16
        }

        Text {
            textFormat: Text.PlainText
            objectName: "serverAddress"
            width: parent.width
            visible: homeModel.state.connected
            horizontalAlignment: Text.AlignHCenter
            text: homeModel.state.serverAddress
            elide: Text.ElideRight
            color: "white"
            opacity: 0.6
            font.family: AppTheme.kelvo
            font.pixelSize: AppTheme.smallTextSize
        }

        Text {
            id: maskLine
            objectName: "maskLine"
            width: parent.width
            visible: homeModel.state.connected
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            textFormat: Text.PlainText
            text: homeModel.state.maskLabel + homeModel.state.maskText
            color: "white"
            font.family: AppTheme.kelvo
            font.pixelSize: 16

            PressArea {
                anchors.fill: parent
                text: maskLine.text
                focusInset: -2
                focusColor: "white"
                onTapped: homeModel.tapMask()
            }
        }
    }

    LocationBar {
        id: locationBar
        objectName: "locationBar"
        viewModel: homeModel
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 12
    }
}
