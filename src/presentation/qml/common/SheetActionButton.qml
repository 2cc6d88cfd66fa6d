import QtQuick
import Kelvo.Controls

// A button of the filter and sort sheet: the action button's frames around a face of any colour.
Item {
    id: root

    property string text
    property var action: null
    property color faceColor: AppTheme.face
    readonly property bool pressed: press.down

    signal tapped()

    implicitWidth: 200
    implicitHeight: 50

    Bevel {
        anchors.fill: parent
        face: root.faceColor
        outerTopLeft: root.pressed ? AppTheme.bevelOuterDark : "transparent"
        outerBottomRight: root.pressed ? AppTheme.bevelLight : AppTheme.bevelOuterDark
        innerTopLeft: root.pressed ? AppTheme.bevelInnerDark : AppTheme.bevelLight
        innerBottomRight: root.pressed ? AppTheme.bevelInnerMid : AppTheme.bevelInnerDark

        Text {
            textFormat: Text.PlainText
            objectName: "label"
            anchors.fill: parent
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: root.text
            font.family: AppTheme.kelvo
            font.pixelSize: 18
            color: AppTheme.label
            elide: Text.ElideRight
        }
    }

    PressArea {
        id: press
        anchors.fill: parent
        text: root.text
        onTapped: {
            root.tapped()
            if (typeof root.action === "function")
                root.action()
        }
    }
}
