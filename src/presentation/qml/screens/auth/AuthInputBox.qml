import QtQuick
import Kelvo
import Kelvo.Controls

// A sunken white field of one line with a hint, and a small busy ring at its right end while `busy`.
// Enter runs `submitAction`.
Item {
    id: root

    property alias text: input.text
    property alias input: input
    property string hint
    property bool busy: false
    property var submitAction: null

    signal edited(string text)

    implicitHeight: 50

    Bevel {
        anchors.fill: parent
        face: "white"
        outerTopLeft: AppTheme.bevelOuterDark
        outerBottomRight: AppTheme.bevelLight
        innerTopLeft: AppTheme.bevelInnerDark
        innerBottomRight: AppTheme.bevelInnerMid

        TextInput {
            id: input
            objectName: "input"
            activeFocusOnTab: true
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.right: ring.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            font: AppTheme.searchInputFont
            color: AppTheme.label
            clip: true
            selectByMouse: true
            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            onTextEdited: root.edited(text)
            Keys.onReturnPressed: if (typeof root.submitAction === "function") root.submitAction()
            Keys.onEnterPressed: if (typeof root.submitAction === "function") root.submitAction()
            cursorDelegate: Rectangle {
                width: 2
                color: AppTheme.label
                visible: input.activeFocus && input.cursorVisible
            }

            Text {
                textFormat: Text.PlainText
                anchors.fill: parent
                verticalAlignment: Text.AlignVCenter
                visible: input.text.length === 0
                text: root.hint
                font: AppTheme.searchInputFont
                color: AppTheme.hint
                elide: Text.ElideRight
            }
        }
        ProgressRing {
            id: ring
            objectName: "busyRing"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: root.busy ? 18 : 0
            height: 18
            visible: root.busy
        }
    }
}
