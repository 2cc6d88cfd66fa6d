import QtQuick
import Kelvo
import Kelvo.Controls

// One link of the project: its picture with the small anchor over its lower left corner, and the label
// under it. The whole tile taps.
Item {
    id: root

    property string picture
    property string text
    property var action: null

    implicitHeight: 14 + 45 + 10 + label.implicitHeight + 14

    Image {
        id: image
        y: 14
        anchors.horizontalCenter: parent.horizontalCenter
        width: 45
        height: 45
        smooth: false
        source: root.picture.length > 0 ? AppTheme.asset(root.picture) : ""

        Image {
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            width: 12
            height: 12
            fillMode: Image.PreserveAspectFit
            smooth: false
            source: AppTheme.asset("assets/anchor.webp")
        }
    }

    Text {
        id: label
        textFormat: Text.PlainText
        anchors.top: image.bottom
        anchors.topMargin: 10
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: root.text
        color: "white"
        font.family: AppTheme.robotoMono
        font.pixelSize: 14
    }

    PressArea {
        anchors.fill: parent
        // The label's two lines are one name.
        text: root.text.replace("\n", " ")
        focusColor: "white"
        onTapped: {
            if (typeof root.action === "function")
                root.action()
        }
    }
}
