import QtQuick
import Kelvo
import Kelvo.Controls

// Where the mailed code is typed: the sixth digit checks it by itself. "Change email" goes back to the
// address, "Resend code" mails another code; the cross leaves for the ways of adding keys.
Rectangle {
    id: screen

    // The address the code was sent to ("" when the link carried none).
    property string email

    objectName: "emailCodeScreen"
    color: AppTheme.face

    EmailCodeViewModel {
        id: viewModel
        account: Providers.account
        settings: Providers.settings
        keyActions: Providers.keyActions
        dialogs: AppDialogs
        router: Router
        email: screen.email
    }

    AuthWindowBar {
        id: titleBar
        title: "key-email.exe"
        picture: "assets/keys.webp"
        closeAction: () => viewModel.close()
    }

    Column {
        anchors.top: titleBar.bottom
        anchors.topMargin: 40
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width - 40, 361)
        spacing: 16

        Text {
            textFormat: Text.PlainText
            objectName: "prompt"
            width: parent.width
            text: qsTr("Enter the code from the email we've\nsent to %1:").arg(viewModel.email)
            font.family: AppTheme.robotoMono
            font.pixelSize: 14
            color: AppTheme.label
            wrapMode: Text.Wrap
        }
        AuthInputBox {
            id: field
            objectName: "codeField"
            width: parent.width
            hint: qsTr("enter code")
            busy: viewModel.loading
            text: viewModel.code
            input.inputMethodHints: Qt.ImhDigitsOnly
            input.font.letterSpacing: 6
            onEdited: text => {
                viewModel.code = text
                // A refused character leaves the field as the view model holds it.
                if (field.text !== viewModel.code)
                    field.text = viewModel.code
            }
            Component.onCompleted: input.forceActiveFocus()
        }
        Row {
            width: parent.width
            spacing: 10

            PixelActionButton {
                objectName: "changeEmailButton"
                width: (parent.width - parent.spacing) / 2
                height: 50
                labelSize: 12
                text: qsTr("Change email")
                action: () => viewModel.changeEmail()
            }
            PixelActionButton {
                objectName: "resendButton"
                width: (parent.width - parent.spacing) / 2
                height: 50
                labelSize: 12
                text: qsTr("Resend code")
                loading: viewModel.resending
                action: () => viewModel.resend()
            }
        }
    }
}
