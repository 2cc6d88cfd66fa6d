import QtQuick
import Kelvo
import Kelvo.Controls

// One key of the keys list: a navy strip with the key's picture, its scrolling title, refresh and
// settings; the connection lamp with the server address; and the default-key button.
Item {
    id: card

    required property string keyId
    required property string title
    required property string address
    required property bool isConnected
    required property bool isDefault
    required property bool isRefreshing

    signal refreshTapped()
    signal settingsTapped()
    signal makeDefaultTapped()

    objectName: "keyCard"
    implicitWidth: 369
    implicitHeight: 140

    Bevel {
        anchors.fill: parent
        outerTopLeft: AppTheme.bevelLight
        outerBottomRight: AppTheme.bevelOuterDark
        innerBottomRight: AppTheme.bevelInnerDark

        Rectangle {
            id: strip
            x: 4
            y: 4
            width: parent.width - 8
            height: 44
            color: AppTheme.navy

            Image {
                id: picture
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                width: 28
                height: 28
                smooth: false
                source: AppTheme.asset("assets/keys.webp")
            }

            MarqueeText {
                id: titleLine
                objectName: "keyTitle"
                anchors.left: picture.right
                anchors.leftMargin: 8
                anchors.right: refreshButton.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: card.title
            }

            PixelButton {
                id: refreshButton
                objectName: "refreshKeyButton"
                anchors.right: settingsButton.left
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                accessibleName: qsTr("refresh key")
                onTapped: card.refreshTapped()

                SvgImage {
                    anchors.centerIn: parent
                    width: 18
                    height: 22
                    visible: !card.isRefreshing
                    svg: AppSvg.refreshDark
                }
                ProgressRing {
                    anchors.centerIn: parent
                    width: 18
                    height: 18
                    visible: card.isRefreshing
                }
            }

            PixelButton {
                id: settingsButton
                objectName: "keySettingsButton"
                anchors.right: parent.right
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                accessibleName: qsTr("key settings")
                onTapped: card.settingsTapped()

                SvgImage {
                    anchors.centerIn: parent
                    width: 16
                    height: 16
                    svg: AppSvg.gear
                }
            }
        }

        Row {
            id: lampRow
            x: 12
            anchors.top: strip.bottom
            anchors.topMargin: 12
            spacing: 10

            Rectangle {
                objectName: "lamp"
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                radius: 7
                color: card.isConnected ? AppTheme.statusGreen : AppTheme.error
                border.width: 1
                border.color: AppTheme.bevelOuterDark
            }
            Text {
                textFormat: Text.PlainText
                objectName: "lampText"
                width: card.width - 60
                text: card.isConnected ? card.address : qsTr("disconnected")
                font.family: AppTheme.kelvo
                font.pixelSize: 16
                color: AppTheme.label
                elide: Text.ElideRight
            }
        }

        PixelActionButton {
            objectName: "defaultKeyButton"
            x: 12
            width: parent.width - 24
            height: 40
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 12
            labelSize: 16
            text: card.isDefault ? qsTr("default") : qsTr("set as default")
            action: card.isDefault ? null : () => card.makeDefaultTapped()
        }
    }
}
