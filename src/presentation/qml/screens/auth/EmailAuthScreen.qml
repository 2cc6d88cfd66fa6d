import QtQuick
import Kelvo
import Kelvo.Controls

// Asks for the e-mail address of the account; "continue" (or Enter) has the service mail a code.
Rectangle {
    id: screen

    objectName: "emailAuthScreen"
    color: AppTheme.face

    EmailAuthViewModel {
        id: viewModel
        account: Providers.account
        dialogs: AppDialogs
        router: Router
    }

    AuthWindowBar {
        id: titleBar
        title: "key-email.exe"
        picture: "assets/keys.webp"
        closeAction: Router.canPop ? () => viewModel.back() : null
    }

    Column {
        anchors.top: titleBar.bottom
        anchors.topMargin: 40
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width - 40, 361)
        spacing: 16

        Text {
            textFormat: Text.PlainText
            width: parent.width
            text: qsTr("Enter your email:")
            font: AppTheme.settingsRowFont
            color: AppTheme.label
            wrapMode: Text.Wrap
        }
        AuthInputBox {
            id: field
            objectName: "emailField"
            width: parent.width
            hint: "name@example.com"
            busy: viewModel.loading
            text: viewModel.email
            input.inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
            input.readOnly: viewModel.loading
            onEdited: text => viewModel.email = text
            submitAction: () => viewModel.submit()
            Component.onCompleted: input.forceActiveFocus()
        }
        PixelActionButton {
            objectName: "continueButton"
            width: parent.width
            height: 50
            text: qsTr("continue")
            action: viewModel.canContinue ? () => viewModel.submit() : null
        }
    }
}
