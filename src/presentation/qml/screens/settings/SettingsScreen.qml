import QtQuick
import Kelvo
import Kelvo.Controls

// The user's settings in framed sections: connect mode, reconnecting, beta testing, language and split
// tunnelling. Each row shows the stored value; a tap stores the new one.
Rectangle {
    id: screen

    color: AppTheme.primaryBlue

    SettingsViewModel {
        id: viewModel
        settings: Providers.settings
        version: Providers.appVersion
        updates: Providers.updates
        dialogs: AppDialogs
        router: Router
    }

    ScreenTitleBar {
        id: titleBar
        width: parent.width
        height: 81
        title: qsTr("Settings")
        picture: "assets/settings.png"
        backAction: Router.canPop ? () => viewModel.back() : null
    }

    PageFlickable {
        id: flick
        objectName: "settingsList"
        anchors.top: titleBar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: sections.implicitHeight + 30

        Column {
            id: sections
            x: Math.round((flick.width - width) / 2)
            y: 15
            width: Math.min(540, flick.width - 30)
            spacing: 15

            SettingsSection {
                objectName: "connectModeSection"
                width: parent.width
                title: qsTr("Connect mode")

                SettingItem {
                    objectName: "connectModeVpn"
                    width: parent.width
                    text: "VPN"
                    selected: !viewModel.state.proxyMode
                    action: () => viewModel.setConnectMode("vpn")
                }
                SettingItem {
                    objectName: "connectModeProxy"
                    width: parent.width
                    text: qsTr("System proxy")
                    selected: viewModel.state.proxyMode
                    action: () => viewModel.setConnectMode("proxy")
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "proxyModeNotice"
                    visible: viewModel.state.proxyMode && !viewModel.proxyModeApplied
                    width: parent.width
                    leftPadding: 14
                    rightPadding: 14
                    bottomPadding: 6
                    wrapMode: Text.Wrap
                    text: qsTr("This computer still connects through VPN: the system proxy mode is not available yet.")
                    color: AppTheme.label
                    font.family: AppTheme.kelvo
                    font.pixelSize: 14
                }
            }

            SettingsSection {
                objectName: "reconnectSection"
                width: parent.width
                title: qsTr("Connection")

                SettingToggle {
                    objectName: "autoReconnect"
                    width: parent.width
                    text: qsTr("Reconnect automatically")
                    checked: viewModel.state.autoReconnect
                    action: () => viewModel.setAutoReconnect(!viewModel.state.autoReconnect)
                }
                SettingToggle {
                    objectName: "killSwitch"
                    width: parent.width
                    text: qsTr("Block traffic while reconnecting")
                    checked: viewModel.state.killSwitch
                    action: () => viewModel.setKillSwitch(!viewModel.state.killSwitch)
                }
            }

            SettingsSection {
                objectName: "betaSection"
                width: parent.width
                title: qsTr("Beta-testing")

                SettingItem {
                    objectName: "betaReceive"
                    width: parent.width
                    text: qsTr("Receive")
                    selected: viewModel.state.receiveBetaUpdates
                    action: () => viewModel.setReceiveBetaUpdates(true)
                }
                SettingItem {
                    objectName: "betaNotReceive"
                    width: parent.width
                    text: qsTr("Not receive")
                    selected: !viewModel.state.receiveBetaUpdates
                    action: () => viewModel.setReceiveBetaUpdates(false)
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "returnNotice"
                    visible: viewModel.canReturnToStable
                    width: parent.width
                    leftPadding: 14
                    rightPadding: 14
                    topPadding: 6
                    bottomPadding: 12
                    wrapMode: Text.Wrap
                    lineHeight: 1.3
                    text: qsTr("You have the beta version installed!") + "\n\n"
                        + qsTr("If you want to return to the stable version, please click the \"Return\".")
                    color: AppTheme.label
                    font.family: AppTheme.kelvo
                    font.pixelSize: 16
                }
                Item {
                    visible: viewModel.canReturnToStable
                    width: parent.width
                    height: 50 + 14
                    PixelActionButton {
                        objectName: "returnButton"
                        x: 14
                        width: parent.width - 28
                        height: 50
                        labelSize: 18
                        text: qsTr("Return")
                        action: () => viewModel.returnToStable()
                    }
                }
                SettingsLinkRow {
                    objectName: "aboutBeta"
                    width: parent.width
                    text: qsTr("What is the beta version?")
                    action: () => viewModel.openBetaVersion()
                }
            }

            SettingsSection {
                objectName: "languageSection"
                width: parent.width
                title: qsTr("Language")

                SettingItem {
                    objectName: "languageEnglish"
                    width: parent.width
                    text: "English"
                    selected: viewModel.state.locale === "en"
                    action: () => viewModel.setLocale("en")
                }
                SettingItem {
                    objectName: "languageRussian"
                    width: parent.width
                    text: qsTr("Russian")
                    selected: viewModel.state.locale === "ru"
                    action: () => viewModel.setLocale("ru")
                }
            }

            SettingsSection {
                objectName: "splitTunnelingSection"
                width: parent.width
                title: qsTr("Split tunneling")

                SettingsLinkRow {
                    objectName: "openSplitTunneling"
                    width: parent.width
                    text: qsTr("Choose applications")
                    action: () => viewModel.openSplitTunneling()
                }
            }
        }
    }
}
