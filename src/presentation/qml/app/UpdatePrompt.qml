import QtQuick
import QtQuick.Controls.Basic
import Kelvo

// The notice of an optional update, shown at most once per run by the start-up gate.
Item {
    id: root

    property string downloadUrl
    readonly property bool opened: popup.opened

    function open() { popup.open() }

    // Dims everything below while the notice is open.
    Rectangle {
        anchors.fill: parent
        visible: popup.visible
        color: "#8C000000"
    }

    Popup {
        id: popup
        parent: root
        anchors.centerIn: parent
        width: Math.min(root.width - 30, 540)
        modal: false
        closePolicy: Popup.NoAutoClose
        padding: 0

        background: Rectangle { color: "#C3C3C3"; border.color: "#262626"; border.width: 2 }

        contentItem: Column {
            spacing: 0
            Rectangle {
                width: parent.width
                height: 40
                color: "#02007F"
                Text {
                    anchors.centerIn: parent
                    text: AppLocalizations.isRussian ? "Новая версия!" : "New version!"
                    color: "white"
                    font.pixelSize: 20
                }
            }
            Text {
                width: parent.width
                padding: 20
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignJustify
                font.family: "monospace"
                font.pixelSize: 14
                text: AppLocalizations.isRussian
                      ? "Вышла новая версия приложения. Пожалуйста, обновитесь до актуальной версии. Вы можете скачать новую версию с нашего сайта."
                      : "A new version of the app has been released. Please update to the current version. You can download the new version from our website."
            }
            Column {
                width: parent.width
                leftPadding: 20; rightPadding: 20; bottomPadding: 15
                spacing: 10
                Button {
                    width: parent.width - 40
                    text: AppLocalizations.isRussian ? "обновить" : "update"
                    onClicked: {
                        popup.close()
                        KelvoApp.requestUpdate(root.downloadUrl)
                    }
                }
                Button {
                    width: parent.width - 40
                    text: AppLocalizations.isRussian ? "закрыть" : "close"
                    onClicked: popup.close()
                }
            }
        }
    }
}
