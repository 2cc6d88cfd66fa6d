import QtQuick
import Kelvo
import Kelvo.Controls

// The delay of one server: bars lighting up one after another while it is measured, crossed grey
// bars when the server cannot be reached, else four dark bars and the delay.
Row {
    id: root

    property int kind: LocationsListModel.Measuring
    property string text

    spacing: 6

    // What the bars say, for a screen reader.
    Accessible.role: Accessible.StaticText
    Accessible.name: root.kind === LocationsListModel.Measured ? root.text
        : root.kind === LocationsListModel.Unreachable ? qsTr("not reachable") : qsTr("measuring delay")

    SvgImage {
        id: bars
        objectName: "pingBars"
        property int frame: 0
        anchors.verticalCenter: parent.verticalCenter
        width: 16
        height: 16
        svg: root.kind === LocationsListModel.Measured ? AppSvg.signalFull
            : AppSvg.signalLoading(root.kind === LocationsListModel.Measuring ? frame : 0)

        Timer {
            interval: 150
            repeat: true
            running: root.kind === LocationsListModel.Measuring && root.visible
            onTriggered: bars.frame = (bars.frame + 1) % 5
            onRunningChanged: bars.frame = 0
        }

        // No signal: a cross over the grey bars.
        Item {
            objectName: "noSignalCross"
            anchors.fill: parent
            visible: root.kind === LocationsListModel.Unreachable
            Rectangle {
                anchors.centerIn: parent
                width: 18; height: 2
                rotation: 45
                color: AppTheme.label
                antialiasing: false
            }
            Rectangle {
                anchors.centerIn: parent
                width: 18; height: 2
                rotation: -45
                color: AppTheme.label
                antialiasing: false
            }
        }
    }

    Text {
        textFormat: Text.PlainText
        objectName: "pingText"
        anchors.verticalCenter: parent.verticalCenter
        visible: root.kind === LocationsListModel.Measured
        text: root.text
        font.family: AppTheme.kelvo
        font.pixelSize: AppTheme.smallTextSize
        color: AppTheme.label
    }
}
