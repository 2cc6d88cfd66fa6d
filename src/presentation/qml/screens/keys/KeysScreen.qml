import QtQuick
import Kelvo
import Kelvo.Controls

// The user's keys: one row per key, the one connections use marked; a tap makes a key that one.
// The rows come from the keys holder through the screen's view model.
Rectangle {
    id: screen

    color: AppTheme.primaryBlue

    KeysViewModel {
        id: viewModel
        keys: Providers.vpnKeys
    }

    ScreenTitleBar {
        id: titleBar
        width: parent.width
        height: 81
        title: qsTr("Manage keys")
        picture: "assets/manage_keys.png"
        backAction: Router.canPop ? () => Router.pop() : null
    }

    // The rows sit on the control face, as the settings rows do.
    Rectangle {
        id: panel
        anchors.top: titleBar.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 12
        color: AppTheme.face
        visible: !viewModel.isEmpty
    }

    ListView {
        id: list

        objectName: "keysList"
        anchors.fill: panel
        anchors.margins: 4
        clip: true
        spacing: 4
        model: viewModel.model

        delegate: SettingItem {
            required property string keyId
            required property string title
            required property bool isDefault

            objectName: "key_" + keyId
            width: ListView.view.width
            text: title
            selected: isDefault
            enabled: !viewModel.busy
            onTapped: viewModel.makeDefault(keyId)
        }
    }

    Text {
        objectName: "keysMessage"
        anchors.centerIn: list
        visible: viewModel.isEmpty
        width: list.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: viewModel.isLoading ? qsTr("Loading keys…")
            : viewModel.error !== "" ? viewModel.error
            : qsTr("No keys yet")
        color: "white"
        font.family: AppTheme.kelvo
        font.pixelSize: 18
    }
}
