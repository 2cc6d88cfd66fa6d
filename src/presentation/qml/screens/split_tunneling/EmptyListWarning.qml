import QtQuick
import Kelvo
import Kelvo.Controls

// The floating warning that split tunnelling cannot be switched on with both lists empty, for 3 seconds.
// The English notice says why on a second line; the Russian one says it all in its first.
Item {
    id: root

    property int duration: 3000

    function show() {
        root.visible = true
        timer.restart()
    }
    function hide() {
        timer.stop()
        root.visible = false
    }

    visible: false
    implicitWidth: frame.implicitWidth
    implicitHeight: frame.implicitHeight

    Timer {
        id: timer
        interval: root.duration
        onTriggered: root.visible = false
    }

    Bevel {
        id: frame
        anchors.fill: parent
        implicitHeight: content.implicitHeight + 24 + insetTopLeft + insetBottomRight
        face: "#FFFFC0"
        outerBottomRight: AppTheme.bevelOuterDark
        innerTopLeft: AppTheme.bevelLight
        innerBottomRight: AppTheme.bevelInnerDark

        Row {
            id: content
            x: 12
            y: 12
            width: parent.width - 24 - frame.insetTopLeft - frame.insetBottomRight
            spacing: 10

            Image {
                width: 20
                height: 28
                smooth: false
                source: AppTheme.asset("assets/passwordWarning.png")
            }
            Column {
                width: content.width - 30
                spacing: 2
                Text {
                    textFormat: Text.PlainText
                    objectName: "warningText"
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: qsTr("Can't enable split tunneling")
                    color: AppTheme.bevelOuterDark
                    font.family: AppTheme.kelvo
                    font.pixelSize: 14
                    lineHeight: 1.3
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "warningDetail"
                    width: parent.width
                    wrapMode: Text.Wrap
                    visible: !AppLocalizations.isRussian
                    text: qsTr("The list is empty. Add apps first.")
                    color: AppTheme.bevelOuterDark
                    font.family: AppTheme.robotoMono
                    font.pixelSize: 12
                    lineHeight: 1.3
                }
            }
        }
    }
}
