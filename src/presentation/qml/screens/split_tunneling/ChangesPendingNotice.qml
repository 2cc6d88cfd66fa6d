import QtQuick
import Kelvo.Controls

// The one-line notice that a change made while connected applies from the next connection, with the
// reconnect that applies it now.
Rectangle {
    id: root

    property bool busy: false

    signal reconnectTapped()

    implicitHeight: 44
    color: "#FFFFC0"

    Rectangle {
        width: parent.width
        height: 1
        color: AppTheme.bevelOuterDark
    }
    Text {
        textFormat: Text.PlainText
        objectName: "noticeText"
        anchors.left: parent.left
        anchors.leftMargin: 8
        anchors.right: button.left
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        elide: Text.ElideRight
        text: qsTr("Applies at the next connection")
        color: AppTheme.bevelOuterDark
        font.family: AppTheme.robotoMono
        font.pixelSize: 11
    }
    PixelActionButton {
        id: button
        objectName: "reconnectButton"
        anchors.right: parent.right
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        width: implicitLabel.implicitWidth + 34
        height: 32
        labelSize: 14
        loading: root.busy
        text: qsTr("reconnect now")
        action: () => root.reconnectTapped()

        Text {
            id: implicitLabel
            textFormat: Text.PlainText
            visible: false
            text: button.text
            font.family: AppTheme.kelvo
            font.weight: Font.Medium
            font.pixelSize: 14
        }
    }
}
