import QtQuick
import Kelvo
import Kelvo.Controls

// One tab of the bottom bar: 50 high, a 32-pixel icon and a bold label. The selected tab is drawn
// pressed (sunken frame, hatched face), the other raised.
Item {
    id: tab

    property string icon          // asset path, e.g. "assets/win.webp"
    property string label
    property bool pressedLook: false

    signal tapped()

    height: 50

    Bevel {
        anchors.fill: parent
        face: AppTheme.face
        faceTile: tab.pressedLook ? AppTheme.asset("assets/forbuttons.png") : ""
        outerTopLeft: tab.pressedLook ? AppTheme.bevelOuterDark : AppTheme.bevelLight
        outerBottomRight: tab.pressedLook ? AppTheme.bevelLight : AppTheme.bevelOuterDark
        innerTopLeft: tab.pressedLook ? AppTheme.bevelInnerDark : "transparent"
        innerBottomRight: tab.pressedLook ? AppTheme.bevelInnerMid : AppTheme.bevelInnerDark

        Row {
            anchors.centerIn: parent
            spacing: 8
            Image {
                width: 32
                height: 32
                anchors.verticalCenter: parent.verticalCenter
                source: AppTheme.asset(tab.icon)
                smooth: false
                fillMode: Image.PreserveAspectFit
            }
            Text {
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: tab.label
                color: AppTheme.label
                font.family: AppTheme.kelvo
                font.pixelSize: 18
                font.bold: true
            }
        }
    }

    PressArea {
        anchors.fill: parent
        text: tab.label
        Accessible.checkable: true
        Accessible.checked: tab.pressedLook
        onTapped: tab.tapped()
    }
}
