import QtQuick
import Kelvo.Controls

// A 30 by 30 sunken box holding the tick when `checked`. A tap only reports itself: the owner decides
// and passes the new flag back.
Item {
    id: root

    property bool checked: false
    property var action: null

    signal tapped()

    width: 30
    height: 30

    W95SunkenBox {
        anchors.fill: parent
        SvgImage {
            objectName: "tick"
            anchors.centerIn: parent
            width: 16
            height: 13
            svg: AppSvg.checkmark
            visible: root.checked
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: {
            root.tapped()
            if (typeof root.action === "function")
                root.action()
        }
    }
}
