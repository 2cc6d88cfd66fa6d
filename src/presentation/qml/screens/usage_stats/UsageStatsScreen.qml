import QtQuick
import Kelvo
import Kelvo.Controls

// The account's traffic of each kind against its limit, and its plan in the footer with a button to
// the account page (or to signing in, while signed out).
Rectangle {
    id: screen

    objectName: "usageStatsScreen"
    color: AppTheme.surface

    UsageStatsViewModel {
        id: viewModel
        account: Providers.account
        settings: Providers.settings
        links: Providers.links
        dialogs: AppDialogs
        router: Router
    }

    ScreenTitleBar {
        id: titleBar
        width: parent.width
        height: 81
        title: qsTr("Usage stats")
        picture: "assets/uber2.png"
        backAction: Router.canPop ? () => viewModel.back() : null
    }

    Item {
        id: body
        anchors.top: titleBar.bottom
        anchors.bottom: footer.top
        width: parent.width

        ProgressRing {
            objectName: "loadingRing"
            anchors.centerIn: parent
            width: 36
            height: 36
            color: "white"
            visible: viewModel.status === UsageStatsViewModel.Loading
        }
        Text {
            textFormat: Text.PlainText
            objectName: "needsAuthText"
            anchors.centerIn: parent
            width: parent.width - 48
            visible: viewModel.status === UsageStatsViewModel.NeedsAuth
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: qsTr("Sign in with email or Telegram to see your usage statistics.")
            font.family: AppTheme.robotoMono
            font.pixelSize: 14
            color: "white"
        }
        Column {
            anchors.centerIn: parent
            width: parent.width - 48
            spacing: 20
            visible: viewModel.status === UsageStatsViewModel.Failed

            Text {
                textFormat: Text.PlainText
                objectName: "errorText"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: qsTr("Couldn't load usage statistics.")
                font.family: AppTheme.robotoMono
                font.pixelSize: 14
                color: "white"
            }
            PixelActionButton {
                objectName: "retryButton"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(parent.width, 240)
                height: 50
                text: qsTr("try again")
                action: () => viewModel.retry()
            }
        }
        Flickable {
            objectName: "statsList"
            anchors.fill: parent
            anchors.topMargin: 20
            visible: viewModel.status === UsageStatsViewModel.Loaded
            contentHeight: statsColumn.height + 20
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            Column {
                id: statsColumn
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(parent.width - 32, 540)
                spacing: 15

                Repeater {
                    model: viewModel.stats
                    delegate: StatCard {
                        required property var modelData
                        objectName: "statCard"
                        width: statsColumn.width
                        value: modelData.value
                        subtitle: modelData.subtitle
                        label: modelData.label
                    }
                }
            }
        }
    }

    Rectangle {
        id: footer
        objectName: "planFooter"
        anchors.bottom: parent.bottom
        width: parent.width
        height: footerColumn.height + 32
        color: AppTheme.face

        Column {
            id: footerColumn
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 12

            Row {
                spacing: 8
                width: parent.width

                Image {
                    width: 28
                    height: 28
                    smooth: false
                    source: AppTheme.asset("assets/folder.png")
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "planText"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 36
                    text: qsTr("current plan") + ": " + viewModel.planName
                    font.family: AppTheme.kelvo
                    font.pixelSize: 16
                    color: AppTheme.label
                    elide: Text.ElideRight
                }
            }
            PixelDashboardButton {
                objectName: "footerButton"
                width: parent.width
                text: viewModel.status === UsageStatsViewModel.NeedsAuth ? qsTr("sign in") : qsTr("manage limits")
                action: () => viewModel.footerAction()
            }
        }
    }
}
