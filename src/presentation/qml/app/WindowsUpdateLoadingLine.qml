import QtQuick
import Kelvo
import Kelvo.Controls

// "Loading 25%..." over the progress bar, both following one updater.
Column {
    id: line

    property WindowsUpdater updater

    spacing: 20

    Text {
        textFormat: Text.PlainText
        objectName: "loadingText"
        width: line.width
        horizontalAlignment: Text.AlignHCenter
        text: qsTr("Loading") + " " + (line.updater ? line.updater.percent : 0) + "%..."
        font.family: AppTheme.kelvo
        font.pixelSize: 18
        color: "black"
    }

    WindowsUpdateProgressBar {
        objectName: "progressBar"
        width: line.width
        height: 30
        percent: line.updater ? line.updater.percent : 0
    }
}
