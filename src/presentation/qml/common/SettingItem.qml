import QtQuick
import Kelvo.Controls

// One choice row of the settings screen: radio picture, gap, and the label, outlined while selected,
// hovered or focused from the keyboard. The whole row taps.
Item {
    id: root

    property string text
    property bool selected: false
    property var action: null
    readonly property bool hovered: hover.hovered

    signal tapped()

    implicitWidth: row.implicitWidth + 28
    implicitHeight: row.implicitHeight + 16

    HoverHandler { id: hover }

    Row {
        id: row
        x: 14
        y: 8
        spacing: 10

        Image {
            anchors.verticalCenter: parent.verticalCenter
            width: 18
            height: 18
            smooth: false
            source: AppTheme.asset(root.selected ? "assets/radioButtonActive.png" : "assets/radioButton.png")
        }

        DashedBorder {
            objectName: "labelOutline"
            showOutline: root.selected || root.hovered || press.visualFocus
            width: label.implicitWidth
            height: 36
            Text {
                id: label
                textFormat: Text.PlainText
                height: 36
                leftPadding: 10
                verticalAlignment: Text.AlignVCenter
                text: root.text
                font: AppTheme.settingsRowFont
                color: "black"
            }
        }
    }

    PressArea {
        id: press
        anchors.fill: parent
        text: root.text
        drawsFocusMark: false
        Accessible.checkable: true
        Accessible.checked: root.selected
        onTapped: {
            root.tapped()
            if (typeof root.action === "function")
                root.action()
        }
    }
}
