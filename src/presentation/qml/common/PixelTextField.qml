import QtQuick
import Kelvo.Controls

// The search field of the locations screen: white, sunken, a magnifier on the left and one line of at
// most 64 characters (further typing is dropped silently). Every change goes to `changeCallback`.
Item {
    id: root

    property alias text: input.text
    property var changeCallback: null   // given the new text on every change
    readonly property alias input: input
    readonly property int maximumLength: 64

    signal textChangedByUser(string text)

    implicitWidth: 300
    implicitHeight: 50

    Bevel {
        anchors.fill: parent
        face: "white"
        outerTopLeft: AppTheme.bevelOuterDark
        outerBottomRight: AppTheme.bevelLight
        innerTopLeft: AppTheme.bevelInnerDark
        innerBottomRight: AppTheme.bevelInnerMid

        SvgImage {
            id: magnifier
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            width: 15
            height: 15
            svg: AppSvg.search
        }

        TextInput {
            id: input
            objectName: "input"
            anchors.left: magnifier.right
            anchors.leftMargin: 10
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            maximumLength: root.maximumLength
            font: AppTheme.searchInputFont
            color: AppTheme.label
            selectionColor: Qt.rgba(0x30 / 255, 0x30 / 255, 0x30 / 255, 0.25)
            selectedTextColor: AppTheme.label
            clip: true
            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | Qt.ImhPreferLowercase
            EnterKey.type: Qt.EnterKeySearch
            cursorDelegate: Rectangle {
                width: 2
                color: AppTheme.label
                visible: input.activeFocus && input.cursorVisible
            }
            onTextEdited: {
                root.textChangedByUser(input.text)
                if (typeof root.changeCallback === "function")
                    root.changeCallback(input.text)
            }

            Text {
                textFormat: Text.PlainText
                anchors.fill: parent
                verticalAlignment: Text.AlignVCenter
                visible: input.text.length === 0
                text: qsTr("search...")
                font: AppTheme.searchHintFont
                color: AppTheme.hint
            }
        }
    }

    // A tap anywhere on the field focuses the input.
    TapHandler {
        onTapped: input.forceActiveFocus()
    }
}
