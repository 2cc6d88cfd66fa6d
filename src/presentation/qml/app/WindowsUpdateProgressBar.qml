import QtQuick
import Kelvo
import Kelvo.Controls

// The download's progress: a sunken frame 30 pixels high holding 20 equal cells, each followed by a
// 2-pixel gap; cell i is filled while 5·i is below the percentage.
W95SunkenBox {
    id: bar

    property int percent: 0

    implicitHeight: 30

    Row {
        id: cells
        anchors.fill: parent
        anchors.margins: 4
        spacing: 0
        readonly property real cellWidth: Math.max(0, (width - 20 * 2) / 20)

        Repeater {
            model: 20
            Item {
                required property int index
                width: cells.cellWidth + 2
                height: cells.height
                Rectangle {
                    objectName: "cell" + parent.index
                    width: cells.cellWidth
                    height: parent.height
                    color: 5 * parent.index < bar.percent ? "#004AAD" : "transparent"
                }
            }
        }
    }
}
