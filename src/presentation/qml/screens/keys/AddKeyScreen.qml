import QtQuick
import Kelvo
import Kelvo.Controls

// Adds a key (no keyId) or edits a stored one (keyId given): a title field, a link field with "paste"
// when adding, and "save" (and "delete" when editing). The view model carries out every operation.
Rectangle {
    id: screen

    // Empty when adding a key; the stored key's id when editing it.
    property string keyId
    // Adding: the link is taken from the clipboard as the page opens (Ctrl+V on the ways of adding).
    property bool pasteOnOpen: false

    color: AppTheme.surface

    AddKeyViewModel {
        id: viewModel
        keys: Providers.vpnKeys
        connection: Providers.connection
        keyActions: Providers.keyActions
        dialogs: AppDialogs
        router: Router
        keyId: screen.keyId
    }

    Component.onCompleted: {
        if (screen.pasteOnOpen && !viewModel.editing)
            viewModel.paste()
    }

    // Ctrl+V anywhere on the page but in a text field (which pastes into itself) fills the link.
    Shortcut {
        sequences: [StandardKey.Paste]
        enabled: screen.visible && !viewModel.editing && !viewModel.busy
        onActivated: viewModel.paste()
    }

    Rectangle {
        id: titleBar
        width: parent.width
        height: 81
        color: AppTheme.navy

        Image {
            x: titleText.x - 36
            anchors.verticalCenter: parent.verticalCenter
            width: 28
            height: 28
            smooth: false
            source: AppTheme.asset("assets/key_setup.png")
        }
        Text {
            id: titleText
            textFormat: Text.PlainText
            objectName: "title"
            x: Math.round((parent.width - width + 36) / 2)
            anchors.verticalCenter: parent.verticalCenter
            text: "key-setup.exe"
            font: AppTheme.screenTitleFont
            color: "white"
        }
        Item {
            objectName: "closeButton"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: 36
            height: 36

            SvgImage {
                anchors.centerIn: parent
                width: 14
                height: 12
                svg: AppSvg.close
            }
            PressArea {
                anchors.fill: parent
                text: qsTr("close")
                focusColor: "white"
                onTapped: viewModel.back()
            }
        }
    }

    FontMetrics {
        id: titleMetrics
        font.family: AppTheme.kelvo
        font.pixelSize: 18
    }
    FontMetrics {
        id: linkMetrics
        font.family: AppTheme.kelvo
        font.pixelSize: 16
    }

    Column {
        id: body
        anchors.top: titleBar.bottom
        anchors.topMargin: 20
        x: 20
        width: parent.width - 40
        spacing: 14

        Text {
            textFormat: Text.PlainText
            text: qsTr("Key settings:")
            font.family: AppTheme.kelvo
            font.pixelSize: 18
            color: "white"
        }

        W95SunkenBox {
            width: parent.width
            // Two lines of the title's size.
            height: 2 * Math.ceil(titleMetrics.height) + 16

            TextInput {
                id: titleInput
                objectName: "titleInput"
                activeFocusOnTab: true
                anchors.fill: parent
                anchors.margins: 8
                verticalAlignment: TextInput.AlignVCenter
                text: viewModel.title
                readOnly: viewModel.busy
                font.family: AppTheme.kelvo
                font.pixelSize: 18
                color: AppTheme.label
                clip: true
                selectByMouse: true
                onTextEdited: viewModel.title = text

                Text {
                    textFormat: Text.PlainText
                    anchors.fill: parent
                    verticalAlignment: Text.AlignVCenter
                    visible: titleInput.text.length === 0
                    text: qsTr("key title")
                    font: titleInput.font
                    color: AppTheme.hint
                }
            }
        }

        Row {
            width: parent.width
            spacing: 10

            W95SunkenBox {
                width: viewModel.editing ? parent.width : parent.width - pasteButton.width - parent.spacing
                // Four lines of the link's size.
                height: 4 * Math.ceil(linkMetrics.height) + 16

                // A click anywhere in the frame, its margin included, types into the link.
                TapHandler {
                    onTapped: keyInput.forceActiveFocus(Qt.MouseFocusReason)
                }

                Flickable {
                    id: linkScroll
                    anchors.fill: parent
                    anchors.margins: 8
                    contentWidth: width
                    contentHeight: keyInput.height
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds

                    TextEdit {
                        id: keyInput
                        textFormat: TextEdit.PlainText
                        objectName: "keyInput"
                        activeFocusOnTab: true
                        // A link holds no tab: Tab moves on as in the other fields.
                        Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                        Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                        width: linkScroll.width
                        // At least the frame's four lines, so a click anywhere in it lands here.
                        height: Math.max(implicitHeight, linkScroll.height)
                        text: viewModel.link
                        readOnly: viewModel.editing || viewModel.busy
                        wrapMode: TextEdit.WrapAnywhere
                        font.family: AppTheme.kelvo
                        font.pixelSize: 16
                        color: AppTheme.label
                        selectByMouse: true
                        onTextChanged: {
                            if (text !== viewModel.link)
                                viewModel.link = text
                        }

                        Text {
                            textFormat: Text.PlainText
                            anchors.fill: parent
                            visible: keyInput.text.length === 0
                            text: qsTr("enter or paste key")
                            font: keyInput.font
                            color: AppTheme.hint
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }

            PixelActionButton {
                id: pasteButton
                objectName: "pasteButton"
                visible: !viewModel.editing
                width: 96
                height: 4 * Math.ceil(linkMetrics.height) + 16
                labelSize: 14
                text: ""
                accessibleName: qsTr("paste")
                action: viewModel.busy ? null : () => viewModel.paste()

                Column {
                    anchors.centerIn: parent
                    spacing: 6
                    Image {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 32
                        height: 32
                        smooth: false
                        source: AppTheme.asset("assets/paste.webp")
                    }
                    Text {
                        textFormat: Text.PlainText
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: qsTr("paste")
                        font.family: AppTheme.kelvo
                        font.pixelSize: AppTheme.smallTextSize
                        color: AppTheme.label
                    }
                }
            }
        }

        Row {
            width: parent.width
            spacing: 10

            PixelActionButton {
                id: deleteButton
                objectName: "deleteButton"
                visible: viewModel.editing
                width: (parent.width - parent.spacing) / 3
                height: 50
                text: qsTr("delete")
                action: () => viewModel.remove()
                loading: viewModel.busy
            }
            PixelActionButton {
                objectName: "saveButton"
                width: viewModel.editing ? parent.width - deleteButton.width - parent.spacing : parent.width
                height: 50
                text: qsTr("save")
                action: () => viewModel.save()
                loading: viewModel.busy
            }
        }
    }
}
