import QtQuick
import Kelvo
import Kelvo.Controls

// The bar at the bottom of the home screen: the shown server's flag, tags and title with "(auto)" in
// automatic choice, and the refresh button at its right end. Everything shown comes from the view model.
Item {
    id: root

    required property HomeViewModel viewModel

    implicitHeight: 72

    Bevel {
        anchors.fill: parent
        face: AppTheme.face
        outerTopLeft: AppTheme.bevelLight
        outerBottomRight: AppTheme.bevelOuterDark
        innerBottomRight: AppTheme.bevelInnerDark

        PressArea {
            objectName: "locationBarArea"
            anchors.fill: parent
            text: root.viewModel.state.barTitle
            onTapped: root.viewModel.tapLocationBar()
        }

        Rectangle {
            id: flagCircle
            anchors.left: parent.left
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            width: 36
            height: 36
            radius: 18
            color: "white"

            FlagImage {
                id: flag
                objectName: "locationFlag"
                anchors.fill: parent
                anchors.margins: 2
                asset: root.viewModel.state.barFlag
                fillMode: Image.PreserveAspectFit
                smooth: true
            }
        }

        Column {
            anchors.left: flagCircle.right
            anchors.leftMargin: 10
            anchors.right: refresh.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2

            Text {
                textFormat: Text.PlainText
                objectName: "locationTags"
                width: parent.width
                visible: text !== ""
                text: root.viewModel.state.barTags
                elide: Text.ElideRight
                font.family: AppTheme.kelvo
                font.pixelSize: AppTheme.smallTextSize
                color: AppTheme.navy
            }

            Row {
                width: parent.width
                spacing: 6
                Text {
                    id: title
                    textFormat: Text.PlainText
                    objectName: "locationTitle"
                    width: Math.min(implicitWidth, parent.width - (autoMark.visible ? autoMark.width + parent.spacing : 0))
                    text: root.viewModel.state.barTitle
                    elide: Text.ElideRight
                    font.family: AppTheme.kelvo
                    font.pixelSize: 18
                    color: AppTheme.label
                }
                Text {
                    id: autoMark
                    textFormat: Text.PlainText
                    objectName: "locationAuto"
                    visible: root.viewModel.state.showAuto
                    text: root.viewModel.state.autoText
                    font.family: AppTheme.kelvo
                    font.pixelSize: AppTheme.smallTextSize
                    color: AppTheme.bevelInnerDark
                    anchors.baseline: title.baseline
                }
            }
        }

        // _RefreshLocationButton: 60 across, a small ring instead of the arrows while a refresh runs.
        Item {
            id: refresh
            objectName: "refreshButton"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 60
            height: 60

            Bevel {
                anchors.fill: parent
                anchors.margins: 4
                face: AppTheme.navy
                outerTopLeft: refreshPress.down ? AppTheme.bevelOuterDark : AppTheme.bevelLight
                outerBottomRight: refreshPress.down ? AppTheme.bevelLight : AppTheme.bevelOuterDark

                SvgImage {
                    anchors.centerIn: parent
                    width: 24
                    height: 24
                    svg: AppSvg.refresh
                    visible: !root.viewModel.refreshing
                }
                ProgressRing {
                    objectName: "refreshRing"
                    anchors.centerIn: parent
                    color: "white"
                    visible: root.viewModel.refreshing
                }
            }

            PressArea {
                id: refreshPress
                anchors.fill: parent
                active: !root.viewModel.refreshing
                text: qsTr("refresh")
                focusInset: 8
                focusColor: "white"
                onTapped: root.viewModel.tapRefresh()
            }
        }
    }
}
