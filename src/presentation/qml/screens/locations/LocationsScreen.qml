import QtQuick
import Kelvo
import Kelvo.Controls

// The servers of the key in use as a window of the pixel desktop: a search row and the list, headed by
// the automatic choice. A tap chooses a server or goes back to automatic choice; the screen stays open.
Rectangle {
    id: screen

    objectName: "locationsScreen"
    color: AppTheme.face

    LocationsViewModel {
        id: viewModel
        objectName: "locationsViewModel"
        keys: Providers.vpnKeys
        connection: Providers.connection
        settings: Providers.settings
        dialogs: AppDialogs
        router: Router
    }

    // The title bar of a pixel window: picture, title and the close cross.
    Rectangle {
        id: titleBar
        width: parent.width
        height: 44
        color: AppTheme.navy

        Image {
            id: picture
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            width: 28
            height: 28
            smooth: false
            source: AppTheme.asset("assets/location.png")
        }
        Text {
            textFormat: Text.PlainText
            objectName: "title"
            anchors.left: picture.right
            anchors.leftMargin: 8
            anchors.right: closeButton.left
            anchors.verticalCenter: parent.verticalCenter
            text: "location.exe"
            font: AppTheme.windowTitleFont
            color: "white"
            elide: Text.ElideRight
        }
        PixelIconButton {
            id: closeButton
            objectName: "closeButton"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            width: 30
            height: 30
            icon: AppSvg.close
            iconWidth: 14
            iconHeight: 12
            accessibleName: qsTr("close")
            action: () => viewModel.close()
        }
    }

    Row {
        id: searchRow
        anchors.top: titleBar.bottom
        anchors.topMargin: 12
        x: 12
        width: parent.width - 24
        spacing: 8

        PixelTextField {
            objectName: "searchField"
            width: parent.width - filterButton.width - parent.spacing
            text: viewModel.searchText
            changeCallback: (text) => viewModel.searchText = text
        }
        PixelIconButton {
            id: filterButton
            objectName: "sortButton"
            icon: AppSvg.filter
            iconWidth: 23
            iconHeight: 22
            accessibleName: qsTr("sort and filter")
            action: () => sheet.open()
        }
    }

    W95SunkenBox {
        id: listBox
        anchors.top: searchRow.bottom
        anchors.topMargin: 12
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
        x: 12
        width: parent.width - 24

        ListView {
            id: list
            objectName: "locationsList"
            x: listBox.insetTopLeft
            y: listBox.insetTopLeft
            width: listBox.width - listBox.insetTopLeft - listBox.insetBottomRight
            height: listBox.height - listBox.insetTopLeft - listBox.insetBottomRight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: viewModel.model

            delegate: LocationRow {
                width: ListView.view.width
                onTapped: viewModel.chooseRow(index)
            }
        }

        Text {
            textFormat: Text.PlainText
            objectName: "emptyText"
            anchors.centerIn: parent
            width: parent.width - 24
            visible: list.count === 0
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: qsTr("Nothing found")
            font.family: AppTheme.kelvo
            font.pixelSize: 16
            color: AppTheme.hint
        }
    }

    FilterSortSheet {
        id: sheet
        anchors.fill: parent
        viewModel: viewModel
    }
}
