import QtQuick
import Kelvo
import Kelvo.Controls

// The forbidden version's overlay: the alert with "update" until a download runs, then the card with
// the loading line and the progress bar (no way to cancel). A failed update shows its error in the
// alert, and "update" tries again.
Item {
    id: overlay

    property UpdateActions actions

    readonly property bool downloading: actions ? actions.overlayDownloading : false

    PixelAlertDialog {
        objectName: "forbiddenAlert"
        anchors.fill: parent
        visible: !overlay.downloading
        title: qsTr("Warning")
        message: overlay.actions && overlay.actions.overlayError.length > 0
                 ? overlay.actions.overlayError
                 : qsTr("Your current version has critical vulnerabilities and cannot be used anymore.\n\nPlease upgrade to the new stable version.")
        actions: [{ label: qsTr("update"), action: function () { overlay.actions.startForbiddenUpdate() } }]
    }

    PixelCard {
        objectName: "forbiddenProgress"
        anchors.fill: parent
        visible: overlay.downloading
        title: "update.exe"

        WindowsUpdateLoadingLine {
            width: parent.width
            updater: overlay.actions ? overlay.actions.overlayUpdater : null
        }
    }
}
