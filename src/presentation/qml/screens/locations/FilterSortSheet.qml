import QtQuick
import QtQuick.Controls.Basic
import Kelvo
import Kelvo.Controls

// The sheet that slides up from the bottom to choose the sort order and a tag filter. It edits the
// view model's working copy; "Done" hands it back, the cross, "Cancel" and a tap outside drop it.
Item {
    id: sheet

    required property LocationsViewModel viewModel
    property bool opened: false

    objectName: "filterSheet"
    visible: opened || slide.running

    function open() {
        sheet.viewModel.openSheet()
        sheet.opened = true
    }
    function close() {
        sheet.opened = false
    }

    // Tapping outside closes without a result; nothing below is reachable meanwhile.
    Rectangle {
        anchors.fill: parent
        color: AppTheme.dimming
        opacity: sheet.opened ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 200 } }
        MouseArea {
            objectName: "sheetBarrier"
            anchors.fill: parent
            onClicked: sheet.close()
        }
    }

    component Choice: Item {
        id: choice
        property string text
        property string picture
        property string icon
        property bool checked: false
        signal tapped()
        implicitHeight: 44
        Bevel {
            anchors.fill: parent
            faceTile: choice.checked ? AppTheme.asset("assets/forbuttons.png") : ""
            outerTopLeft: choice.checked ? AppTheme.bevelOuterDark : AppTheme.bevelLight
            outerBottomRight: choice.checked ? AppTheme.bevelLight : AppTheme.bevelOuterDark
            innerTopLeft: choice.checked ? AppTheme.bevelInnerDark : "transparent"
            innerBottomRight: choice.checked ? AppTheme.bevelInnerMid : AppTheme.bevelInnerDark
            Row {
                anchors.centerIn: parent
                spacing: 8
                Image {
                    visible: choice.picture.length > 0
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20; height: 20
                    source: choice.picture.length > 0 ? AppTheme.asset(choice.picture) : ""
                }
                SvgImage {
                    visible: choice.icon.length > 0
                    anchors.verticalCenter: parent.verticalCenter
                    // The drawing's own proportions, as high as the picture beside the other tab's text.
                    width: 19; height: 18
                    svg: choice.icon
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    text: choice.text
                    font.family: AppTheme.kelvo
                    font.pixelSize: 16
                    color: AppTheme.label
                }
            }
        }
        PressArea {
            anchors.fill: parent
            text: choice.text
            Accessible.checkable: true
            Accessible.checked: choice.checked
            onTapped: choice.tapped()
        }
    }

    WindowFrame {
        id: panel
        objectName: "sheetPanel"
        width: parent.width
        height: content.implicitHeight + 24
        y: sheet.opened ? sheet.height - height : sheet.height
        Behavior on y { NumberAnimation { id: slide; duration: 200; easing.type: Easing.OutCubic } }

        // Swallows taps on the panel so they do not reach the barrier.
        MouseArea { anchors.fill: parent }

        Column {
            id: content
            x: 12
            y: 8
            width: panel.width - 24
            spacing: 10

            Item {
                width: parent.width
                height: 28
                PixelIconButton {
                    objectName: "sheetClose"
                    anchors.right: parent.right
                    width: 28; height: 28
                    icon: AppSvg.close
                    iconWidth: 14; iconHeight: 12
                    accessibleName: qsTr("close")
                    action: () => sheet.close()
                }
            }

            Row {
                width: parent.width
                spacing: 8
                Choice {
                    objectName: "sortTab"
                    width: (parent.width - 8) / 2
                    text: qsTr("sort by")
                    picture: "assets/sort.webp"
                    checked: !sheet.viewModel.sheetFilterTab
                    onTapped: sheet.viewModel.sheetFilterTab = false
                }
                Choice {
                    objectName: "filterTab"
                    width: (parent.width - 8) / 2
                    text: qsTr("filter")
                    icon: AppSvg.filter
                    checked: sheet.viewModel.sheetFilterTab
                    onTapped: sheet.viewModel.sheetFilterTab = true
                }
            }

            W95SunkenBox {
                width: parent.width
                height: Math.min(options.contentHeight + insetTopLeft + insetBottomRight + 12,
                                 Math.round(sheet.height * 0.3))

                ListView {
                    id: options
                    objectName: "sheetOptions"
                    anchors.fill: parent
                    anchors.margins: 6
                    clip: true
                    spacing: 6
                    boundsBehavior: Flickable.StopAtBounds
                    model: sheet.viewModel.sheetOptions
                    ScrollBar.vertical: ScrollBar {
                        policy: ScrollBar.AlwaysOn
                        width: 6
                    }
                    delegate: Choice {
                        required property var modelData
                        required property int index
                        objectName: !sheet.viewModel.sheetFilterTab ? "sort_" + modelData.key
                                  : modelData.key === "" ? "tagAll" : "tag_" + modelData.key
                        width: ListView.view.width - 10
                        text: modelData.text
                        checked: modelData.checked
                        onTapped: sheet.viewModel.chooseSheetOption(index)
                    }
                }
            }

            Rectangle {
                width: parent.width
                height: 2
                color: AppTheme.bevelInnerDark
            }

            SheetActionButton {
                objectName: "doneButton"
                width: parent.width
                text: qsTr("Done")
                faceColor: "white"
                action: () => {
                    sheet.viewModel.applySheet()
                    sheet.close()
                }
            }
            SheetActionButton {
                objectName: "cancelButton"
                width: parent.width
                text: qsTr("Cancel")
                action: () => sheet.close()
            }
        }
    }
}
