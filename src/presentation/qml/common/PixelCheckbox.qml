import QtQuick
import Kelvo.Controls

// A 30 by 30 sunken box holding the tick when `checked`. A tap (or Space, Enter) only reports itself:
// the owner decides and passes the new flag back. `accessibleName` says what it turns on.
Item {
    id: root

    property bool checked: false
    property var action: null
    property string accessibleName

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

    PressArea {
        anchors.fill: parent
        focusInset: 3
        text: root.accessibleName
        Accessible.checkable: true
        Accessible.checked: root.checked
        onTapped: {
            root.tapped()
            if (typeof root.action === "function")
                root.action()
        }
    }
}
