import QtQuick
import Kelvo.Controls

// The alert window: title bar, a message that scrolls when the window is short, and the buttons one
// under another. Fills the area it is given and centres itself in it with 15 pixels of side inset and
// 60 above and below, at most 540 wide. `actions` is a list of { label, action }; a tap on a button
// runs its action and reports `actionTriggered(index)`.
Item {
    id: dialog

    property string title
    property string message
    property var actions: []
    property bool showIcon: true

    signal actionTriggered(int index)

    readonly property int availableHeight: Math.max(0, height - 120)
    readonly property int chromeHeight: frame.insetTopLeft + frame.insetBottomRight + 40 + 20 + buttons.height + 35

    WindowFrame {
        id: frame
        objectName: "dialogWindow"
        anchors.centerIn: parent
        width: Math.min(540, dialog.width - 30)
        height: Math.min(dialog.chromeHeight + messageText.implicitHeight, dialog.availableHeight)

        // Taps on the window itself never reach the barrier below.
        MouseArea { anchors.fill: parent }

        DialogHeader {
            id: header
            width: parent.width
            height: 40
            title: dialog.title
            showIcon: dialog.showIcon
        }

        Flickable {
            id: messageArea
            objectName: "messageArea"
            anchors.top: header.bottom
            anchors.topMargin: 20
            anchors.left: parent.left
            anchors.leftMargin: 20
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.bottom: buttons.top
            anchors.bottomMargin: 20
            clip: true
            contentWidth: width
            contentHeight: messageText.implicitHeight
            boundsBehavior: Flickable.StopAtBounds

            DialogBody {
                id: messageText
                objectName: "message"
                width: messageArea.width
                text: dialog.message
            }
        }

        Column {
            id: buttons
            anchors.left: parent.left
            anchors.leftMargin: 20
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 15
            spacing: 10

            Repeater {
                model: dialog.actions
                PixelActionButton {
                    required property var modelData
                    required property int index
                    objectName: "action" + index
                    width: buttons.width
                    height: 50
                    labelSize: 18
                    text: modelData.label
                    action: function () {
                        if (typeof modelData.action === "function")
                            modelData.action()
                        dialog.actionTriggered(index)
                    }
                }
            }
        }
    }
}
