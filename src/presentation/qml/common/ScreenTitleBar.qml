import QtQuick
import Kelvo.Controls

// The bar that opens every secondary screen: back button, the screen's picture and title centred,
// and an empty space balancing the back button. `backAction` decides what going back means (the
// screen passes its router's pop when there is a page to go back to).
Rectangle {
    id: root

    property string title
    property string picture            // asset path, e.g. "assets/settings.png"
    property var backAction: null
    readonly property bool backPressed: back.down

    implicitWidth: 393
    implicitHeight: 81
    color: AppTheme.navy

    Item {
        id: backButton
        objectName: "backButton"
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        width: 36
        height: 36

        SvgImage {
            anchors.centerIn: parent
            width: 10
            height: 18
            svg: AppSvg.chevron
            mirrored: true
        }

        PressArea {
            id: back
            anchors.fill: parent
            active: typeof root.backAction === "function"
            text: qsTr("back")
            focusColor: "white"
            onTapped: {
                if (typeof root.backAction === "function")
                    root.backAction()
            }
        }
    }

    // Picture, 8-pixel gap and title, centred together between the back button and its balance.
    Text {
        id: titleText
        textFormat: Text.PlainText
        objectName: "title"
        readonly property int pictureSpace: 36
        width: Math.min(implicitWidth, root.width - 2 * (12 + 36) - pictureSpace)
        x: Math.round((root.width - pictureSpace - width) / 2) + pictureSpace
        anchors.verticalCenter: parent.verticalCenter
        text: root.title
        font: AppTheme.screenTitleFont
        color: "white"
        elide: Text.ElideRight
        maximumLineCount: 1
    }
    Image {
        x: titleText.x - 36
        anchors.verticalCenter: parent.verticalCenter
        width: 28
        height: 28
        smooth: false
        source: root.picture.length > 0 ? AppTheme.asset(root.picture) : ""
    }
}
