import QtQuick
import Kelvo.Controls

// A white button 50 high with grey inner edges that swap while pressed.
Item {
    id: root

    property string text
    property var action: null
    readonly property bool pressed: press.down

    signal tapped()

    implicitWidth: 200
    implicitHeight: 50

    Bevel {
        anchors.fill: parent
        face: "white"
        outerTopLeft: root.pressed ? AppTheme.bevelOuterDark : AppTheme.bevelLight
        outerBottomRight: root.pressed ? AppTheme.bevelLight : AppTheme.bevelOuterDark
        innerTopLeft: root.pressed ? AppTheme.bevelInnerDark : AppTheme.bevelInnerMid
        innerBottomRight: root.pressed ? AppTheme.bevelInnerMid : AppTheme.bevelInnerDark

        Text {
            textFormat: Text.PlainText
            objectName: "label"
            anchors.fill: parent
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: root.text
            font: AppTheme.buttonLabelFont
            color: AppTheme.label
            elide: Text.ElideRight
            maximumLineCount: 1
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
