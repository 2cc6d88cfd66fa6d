import QtQuick
import Kelvo
import Kelvo.Controls

// The application frame: the routed screens on the dark theme background, the update dialog over
// them and, while the running version is forbidden, the gate over everything. Other dialogs open
// over it on the window's own layer.
Rectangle {
    color: AppTheme.darkTheme.pageBackground

    RouterView {
        anchors.fill: parent
        focus: !forbidden.blocked
    }

    WindowsUpdateDialog {
        objectName: "updateDialogLayer"
        anchors.fill: parent
        visible: Providers.updates.dialogOpen
        updater: Providers.updates.dialogUpdater
        onCancelled: Providers.updates.cancelDialog()
    }

    ForbiddenVersionGate {
        id: forbidden
        objectName: "forbiddenGate"
        anchors.fill: parent
    }
}
