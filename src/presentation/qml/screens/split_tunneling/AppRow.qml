import QtQuick
import Kelvo.Controls

// One application of a list: its picture (or the grey disc with its initial), its label and its tick. A
// tap anywhere on the row, the checkbox included, ticks or unticks it.
Item {
    id: root

    required property string name
    required property string label
    required property string iconSource
    required property string initial
    required property bool ticked

    signal toggled(string name)

    implicitHeight: Math.max(iconBox.height, box.height) + 32

    Rectangle {
        anchors.fill: parent
        color: AppTheme.navy
        visible: root.ticked
    }
    Item {
        id: iconBox
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        width: picture.visible ? picture.implicitWidth : 26
        height: picture.visible ? picture.implicitHeight : 26

        Image {
            id: picture
            objectName: "appIcon"
            visible: root.iconSource.length > 0 && status === Image.Ready
            source: root.iconSource
            smooth: false
        }
        Rectangle {
            objectName: "letterDisc"
            visible: !picture.visible
            width: 26
            height: 26
            radius: 13
            color: "#7E7E7E"
            Text {
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: root.initial
                color: "white"
                font.family: AppTheme.kelvo
                font.pixelSize: 14
            }
        }
    }
    Text {
        textFormat: Text.PlainText
        objectName: "appLabel"
        anchors.left: iconBox.right
        anchors.leftMargin: 12
        anchors.right: box.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        elide: Text.ElideMiddle
        text: root.label
        color: root.ticked ? "white" : AppTheme.label
        font.family: AppTheme.kelvo
        font.pixelSize: 16
    }
    PixelCheckbox {
        id: box
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        checked: root.ticked
        accessibleName: root.label
        onTapped: root.toggled(root.name)
    }
    PressArea {
        anchors.fill: parent
        z: -1
        text: root.label
        drawsFocusMark: false
        onTapped: root.toggled(root.name)
    }
}
