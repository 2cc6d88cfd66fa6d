import QtQuick
import Kelvo.Controls

// The bright green "update VPN client" button of the home screen.
Item {
    id: root

    property var action: null
    readonly property bool pressed: press.down

    signal tapped()

    implicitWidth: 300
    implicitHeight: 50

    Bevel {
        anchors.fill: parent
        face: AppTheme.brightGreen
        outerTopLeft: root.pressed ? AppTheme.bevelOuterDark : "transparent"
        outerBottomRight: root.pressed ? AppTheme.bevelLight : AppTheme.bevelOuterDark
        innerTopLeft: root.pressed ? AppTheme.bevelInnerDark : AppTheme.bevelLight
        innerBottomRight: root.pressed ? AppTheme.bevelInnerMid : AppTheme.bevelInnerDark

        Row {
            anchors.centerIn: parent
            spacing: 10
            SvgImage {
                anchors.verticalCenter: parent.verticalCenter
                width: 20
                height: 20
                svg: AppSvg.refresh
                tint: AppTheme.label
            }
            Text {
                textFormat: Text.PlainText
                objectName: "label"
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("update VPN client")
                font: AppTheme.buttonLabelFont
                color: AppTheme.label
            }
        }
    }

    PressArea {
        id: press
        anchors.fill: parent
        text: qsTr("update VPN client")
        onTapped: {
            root.tapped()
            if (typeof root.action === "function")
                root.action()
        }
    }
}
