import QtQuick
import Kelvo
import Kelvo.Controls

// Signs in through the service's Telegram bot: "open Telegram" opens the bot and waits until the user
// confirms there; the button stays busy meanwhile.
Rectangle {
    id: screen

    objectName: "telegramAuthScreen"
    color: AppTheme.face

    TelegramAuthViewModel {
        id: viewModel
        account: Providers.account
        settings: Providers.settings
        keyActions: Providers.keyActions
        dialogs: AppDialogs
        router: Router
    }

    AuthWindowBar {
        id: titleBar
        title: "key-tg.exe"
        closeAction: () => viewModel.close()
    }

    Column {
        anchors.centerIn: parent
        anchors.verticalCenterOffset: titleBar.height / 2
        width: Math.min(parent.width - 40, 540)
        spacing: 24

        Text {
            textFormat: Text.PlainText
            width: parent.width
            text: qsTr("For this method you need an active kelvo account in Telegram. If yes, just press the button below:")
            font.family: AppTheme.robotoMono
            font.pixelSize: 14
            lineHeight: 1.3
            color: AppTheme.label
            wrapMode: Text.Wrap
        }
        PixelActionButton {
            objectName: "openTelegramButton"
            width: parent.width
            height: 50
            text: qsTr("open Telegram")
            loading: viewModel.busy
            action: () => viewModel.openTelegram()
        }
    }
}
