import QtQuick
import Kelvo
import Kelvo.Controls

// An on/off row: the checkbox, then its label; a tap on the label turns it too.
Item {
    id: root

    property string text
    property bool checked: false
    property var action: null

    implicitHeight: Math.max(box.height, label.implicitHeight) + 16

    PixelCheckbox {
        id: box
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        checked: root.checked
        accessibleName: root.text
        action: root.action
    }

    Text {
        id: label
        textFormat: Text.PlainText
        anchors.left: box.right
        anchors.leftMargin: 12
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        text: root.text
        font: AppTheme.settingsRowFont
        color: "black"
        wrapMode: Text.Wrap

        TapHandler {
            onTapped: {
                if (typeof root.action === "function")
                    root.action()
            }
        }
    }
}
