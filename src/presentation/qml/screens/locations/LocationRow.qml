import QtQuick
import Kelvo
import Kelvo.Controls

// One line of the locations list: radio mark, round flag, the title's tags over its display title,
// and at the right the delay, or "(auto)" on the automatic row. The whole line is one tap target.
Item {
    id: row

    required property int index
    required property bool isAuto
    required property string serverTitle
    required property string displayTitle
    required property string tagsText
    required property string flagAsset
    required property int pingKind
    required property string pingText
    required property bool selected
    required property string unusableReason

    signal tapped()

    objectName: isAuto ? "autoRow" : "serverRow"
    implicitWidth: 393
    implicitHeight: 56

    Rectangle {
        anchors.fill: parent
        color: press.down ? AppTheme.bevelInnerMid : "transparent"
    }

    PixelRadio {
        id: radio
        objectName: "radio"
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        selected: row.selected
    }

    FlagImage {
        id: flag
        anchors.left: radio.right
        anchors.leftMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        width: 36
        height: 36
        sourceSize: Qt.size(72, 72)
        fillMode: Image.PreserveAspectCrop
        asset: row.flagAsset
    }

    Column {
        anchors.left: flag.right
        anchors.leftMargin: 10
        anchors.right: trailing.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2

        Text {
            textFormat: Text.PlainText
            objectName: "tags"
            width: parent.width
            visible: row.tagsText.length > 0
            text: row.tagsText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: AppTheme.kelvo
            font.pixelSize: AppTheme.smallTextSize
            color: AppTheme.bevelInnerDark
        }
        Text {
            textFormat: Text.PlainText
            objectName: "displayTitle"
            width: parent.width
            text: row.displayTitle
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: AppTheme.kelvo
            font.pixelSize: 16
            color: AppTheme.label
        }
    }

    Item {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(auto.visible ? auto.implicitWidth : unusable.visible ? unusable.implicitWidth
                                                                              : ping.implicitWidth, 40)
        height: parent.height

        Text {
            id: auto
            textFormat: Text.PlainText
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: row.isAuto
            text: qsTr("(auto)")
            font.family: AppTheme.kelvo
            font.pixelSize: AppTheme.smallTextSize
            color: AppTheme.label
        }
        // A server xray would refuse: the reason in place of the delay.
        Text {
            id: unusable
            objectName: "unusableReason"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: !row.isAuto && row.unusableReason.length > 0
            text: row.unusableReason
            textFormat: Text.PlainText
            font.family: AppTheme.kelvo
            font.pixelSize: AppTheme.smallTextSize
            color: AppTheme.hint
        }
        PingIndicator {
            id: ping
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: !row.isAuto && !unusable.visible
            kind: row.pingKind
            text: row.pingText
        }
    }

    // Over everything, so "(auto)" taps as the row does.
    PressArea {
        id: press
        anchors.fill: parent
        text: (row.tagsText.length > 0 ? row.tagsText + " " + row.displayTitle : row.displayTitle)
              + (row.unusableReason.length > 0 ? ", " + row.unusableReason : "")
        Accessible.checkable: true
        Accessible.checked: row.selected
        onTapped: row.tapped()
    }
}
