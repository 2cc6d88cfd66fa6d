import QtQuick
import Kelvo.Controls

// The bar at the top of the main shell: navy, 81 high, "Kelvo VPN" centred.
Rectangle {
    implicitWidth: 393
    implicitHeight: 81
    color: AppTheme.navy

    Text {
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: qsTr("Kelvo VPN")
        font: AppTheme.appHeaderFont
        color: AppTheme.appHeaderColor
    }
}
