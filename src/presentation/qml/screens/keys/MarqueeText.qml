import QtQuick
import Kelvo
import Kelvo.Controls

// One line of white text that never wraps: still (clipped) while it fits, otherwise scrolling left
// without end, the text, a gap and the text again.
Item {
    id: root

    property string text
    readonly property bool scrolling: Marquee.scrolls(measure.implicitWidth, root.width)
    readonly property int period: Marquee.period(measure.implicitWidth)
    readonly property real offset: strip.x

    implicitHeight: measure.implicitHeight
    clip: true

    Text {
        id: measure
        textFormat: Text.PlainText
        visible: false
        text: root.text
        font.family: AppTheme.kelvo
        font.pixelSize: 18
    }

    Row {
        id: strip
        objectName: "marqueeStrip"
        anchors.verticalCenter: parent.verticalCenter
        spacing: Marquee.gapWidth()

        Text {
            textFormat: Text.PlainText
            objectName: "marqueeText"
            text: root.text
            font: measure.font
            color: "white"
        }
        Text {
            textFormat: Text.PlainText
            visible: root.scrolling
            text: root.text
            font: measure.font
            color: "white"
        }

        NumberAnimation on x {
            id: scroll
            objectName: "marqueeAnimation"
            running: root.scrolling && root.visible
            from: 0
            to: -(measure.implicitWidth + Marquee.gapWidth())
            duration: root.period
            loops: Animation.Infinite
            onRunningChanged: {
                if (!running)
                    strip.x = 0
            }
        }
    }
}
