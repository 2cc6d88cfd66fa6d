import QtQuick
import Kelvo
import Kelvo.Controls

// The user's keys: one card per key with its lamp, address, refresh, settings and the default-key
// button; "+" leads to the ways of adding keys. Everything shown comes from the view model.
Rectangle {
    id: screen

    color: AppTheme.surface

    KeysViewModel {
        id: viewModel
        keys: Providers.vpnKeys
        connection: Providers.connection
        keyActions: Providers.keyActions
        dialogs: AppDialogs
        router: Router
    }

    ScreenTitleBar {
        id: titleBar
        width: parent.width
        height: 81
        title: qsTr("Manage keys")
        picture: "assets/manage_keys.png"
        backAction: Router.canPop ? () => viewModel.back() : null

        Item {
            id: addButton
            objectName: "addKeyButton"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: 36
            height: 36

            SvgImage {
                anchors.centerIn: parent
                width: 16
                height: 16
                svg: AppSvg.plus
            }
            PressArea {
                anchors.fill: parent
                text: qsTr("add key")
                focusColor: "white"
                onTapped: viewModel.addKeys()
            }
        }
    }

    ListView {
        id: list

        objectName: "keysList"
        anchors.top: titleBar.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.topMargin: 12
        leftMargin: 12
        rightMargin: 12
        bottomMargin: 12
        clip: true
        spacing: 12
        visible: !viewModel.isEmpty
        model: viewModel.model

        delegate: KeyCard {
            width: ListView.view.width - 24
            onRefreshTapped: viewModel.refresh(keyId)
            onSettingsTapped: viewModel.edit(keyId)
            onMakeDefaultTapped: viewModel.makeDefault(keyId)
        }
    }

    ProgressRing {
        objectName: "keysLoading"
        anchors.centerIn: list
        width: 44
        height: 44
        color: "white"
        visible: viewModel.isLoading && viewModel.isEmpty
    }

    Column {
        objectName: "keysEmpty"
        anchors.centerIn: list
        spacing: 16
        visible: viewModel.isEmpty && !viewModel.isLoading

        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 96
            height: 96
            smooth: false
            source: AppTheme.asset("assets/keys.webp")
        }
        Text {
            textFormat: Text.PlainText
            objectName: "keysMessage"
            anchors.horizontalCenter: parent.horizontalCenter
            width: screen.width - 48
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: qsTr("No keys added yet")
            color: "white"
            font.family: AppTheme.kelvo
            font.pixelSize: 18
        }
    }
}
