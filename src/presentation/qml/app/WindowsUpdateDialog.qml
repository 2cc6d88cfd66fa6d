import QtQuick
import Kelvo
import Kelvo.Controls

// The update dialog: a modal window card "update.exe" with the loading line, the progress bar and
// "Cancel" (hidden once the installer runs). The barrier does not close it.
Item {
    id: dialog

    property WindowsUpdater updater
    signal cancelled()

    // Taps outside the card do nothing.
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        onWheel: (wheel) => wheel.accepted = true
    }
    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.75)
    }

    PixelCard {
        objectName: "updateDialog"
        anchors.fill: parent
        title: "update.exe"

        Column {
            width: parent.width
            spacing: 20

            WindowsUpdateLoadingLine {
                width: parent.width
                updater: dialog.updater
            }

            PixelActionButton {
                objectName: "cancelButton"
                width: parent.width
                height: 50
                visible: !(dialog.updater && dialog.updater.installing)
                text: qsTr("Cancel")
                action: function () { dialog.cancelled() }
            }
        }
    }
}
