import QtQuick
import Kelvo.Controls

// The 40-pixel navy title bar of a dialog: optional alert picture, a 10-pixel gap and the title,
// centred together.
Rectangle {
    id: header

    property string title
    property bool showIcon: true
    readonly property int iconSpace: showIcon ? 34 : 0

    implicitHeight: 40
    color: AppTheme.navy

    Text {
        id: titleText
        textFormat: Text.PlainText
        width: Math.min(implicitWidth, header.width - 16 - header.iconSpace)
        x: Math.round((header.width - header.iconSpace - width) / 2) + header.iconSpace
        anchors.verticalCenter: parent.verticalCenter
        text: header.title
        font: AppTheme.windowTitleFont
        lineHeight: 1.0
        color: "white"
        elide: Text.ElideRight
        maximumLineCount: 1
    }
    Image {
        objectName: "alertIcon"
        x: titleText.x - 34
        anchors.verticalCenter: parent.verticalCenter
        visible: header.showIcon
        width: 24
        height: 24
        smooth: false
        source: AppTheme.asset("assets/alert.webp")
    }
}
