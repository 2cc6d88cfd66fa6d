import QtQuick
import Kelvo.Controls

// One list's summary on the settings screen: its title, how many applications it holds, and "add",
// which opens the list whether or not split tunnelling is on.
Item {
    id: root

    property string title
    property string countText

    signal addTapped()

    implicitHeight: 76

    Column {
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        width: root.width - 32 - addButton.width - 12
        spacing: 4

        Text {
            textFormat: Text.PlainText
            width: parent.width
            elide: Text.ElideRight
            text: root.title
            color: "white"
            font.family: AppTheme.kelvo
            font.pixelSize: 16
        }
        Text {
            textFormat: Text.PlainText
            objectName: "count"
            width: parent.width
            elide: Text.ElideRight
            text: root.countText
            color: Qt.rgba(1, 1, 1, 0.6)
            font.family: AppTheme.robotoMono
            font.pixelSize: 13
        }
    }
    PixelActionButton {
        id: addButton
        objectName: "addButton"
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 120
        height: 44
        labelSize: 16
        text: qsTr("add")
        action: () => root.addTapped()
    }
}
