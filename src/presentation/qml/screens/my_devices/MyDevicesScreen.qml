import QtQuick
import Kelvo
import Kelvo.Controls

// The devices linked to the account. Sample content: there is no source of devices yet.
Rectangle {
    id: screen

    color: AppTheme.primaryBlue

    ScreenTitleBar {
        id: titleBar
        width: parent.width
        height: 81
        title: qsTr("My devices")
        picture: "assets/phone.png"
        backAction: Router.canPop ? () => Router.back() : null
    }

    PageFlickable {
        id: flick
        anchors.top: titleBar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: deviceList.implicitHeight + 30

        Column {
            id: deviceList
            x: Math.round((flick.width - width) / 2)
            y: 15
            width: Math.min(540, flick.width - 30)
            spacing: 15

            SlotProgress {
                objectName: "slotProgress"
                width: parent.width
                used: 3
                total: 10
            }
            Repeater {
                model: [
                    { kind: "phone", name: "iPhone kelvo", identifier: "3A:7F:2C:91:B4:0E" },
                    { kind: "laptop", name: "MacOS kelvo", identifier: "A4:11:3D:9E:70:5B" },
                    { kind: "tv", name: "TV kelvo", identifier: "6E:C2:84:0A:19:F7" }
                ]
                delegate: DeviceCard {
                    required property var modelData
                    width: deviceList.width
                    kind: modelData.kind
                    name: modelData.name
                    identifier: modelData.identifier
                }
            }
        }
    }
}
