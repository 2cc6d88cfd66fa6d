import QtQuick
import QtQuick.Controls.Basic
import Kelvo

// The notice of an optional update, shown at most once per run by the start-up gate: an information
// window without the alert icon, "update" then the updater's download, "close" only closes.
Item {
    id: root

    property string downloadUrl
    readonly property bool opened: popup.opened

    function open() { popup.open() }

    // Dims the page below the 81-pixel header strip while the notice is open.
    Rectangle {
        y: 81
        width: parent.width
        height: parent.height - 81
        visible: popup.visible
        color: AppTheme.dimming
    }
    // Taps outside the window do nothing.
    MouseArea {
        anchors.fill: parent
        visible: popup.visible
    }

    Popup {
        id: popup
        parent: root
        x: (root.width - width) / 2
        y: Math.max(60, (root.height - height) / 2)
        width: Math.min(root.width - 30, 540)
        modal: false
        closePolicy: Popup.NoAutoClose
        padding: 0
        background: WindowFrame {}

        contentItem: Column {
            spacing: 0
            Rectangle {
                width: parent.width
                height: 40
                color: AppTheme.navy
                Text {
                    anchors.centerIn: parent
                    text: qsTr("New version!")
                    color: "white"
                    font: AppTheme.windowTitleFont
                }
            }
            Text {
                width: parent.width
                leftPadding: 20; rightPadding: 20; topPadding: 20
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignJustify
                font: AppTheme.dialogBodyFont
                lineHeightMode: Text.FixedHeight
                lineHeight: AppTheme.dialogBodyLineHeight
                color: "black"
                text: qsTr("A new version of the app has been released. Please update to the current version. You can download the new version from our website.")
            }
            Column {
                width: parent.width
                leftPadding: 20; rightPadding: 20; topPadding: 20; bottomPadding: 15
                spacing: 10
                PixelActionButton {
                    width: parent.width - 40
                    height: 50
                    text: qsTr("update")
                    action: () => {
                        popup.close()
                        KelvoApp.requestUpdate(root.downloadUrl)
                    }
                }
                PixelActionButton {
                    width: parent.width - 40
                    height: 50
                    text: qsTr("close")
                    action: () => popup.close()
                }
            }
        }
    }
}
