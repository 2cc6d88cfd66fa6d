import QtQuick
import Kelvo
import Kelvo.Controls

// The project's links as tiles: two columns upright, four across, a little above the middle of the page.
Rectangle {
    id: screen

    color: AppTheme.primaryBlue

    AboutViewModel {
        id: viewModel
        links: Providers.links
        linkOpener: LinkOpener
        router: Router
        windowSize: Qt.size(screen.Window.width, screen.Window.height)
    }

    ScreenTitleBar {
        id: titleBar
        width: parent.width
        height: 81
        title: qsTr("About project")
        picture: "assets/books_copy.png"
        backAction: Router.canPop ? () => viewModel.back() : null
    }

    PageFlickable {
        id: flick
        objectName: "aboutGrid"
        anchors.top: titleBar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: Math.max(height, grid.implicitHeight + 32)

        Column {
            id: grid
            x: Math.round((flick.width - width) / 2)
            // 30 % of the way from the centre up to the top.
            y: Math.max(16, Math.round((flick.height - implicitHeight) * 0.35))
            width: Math.min(540, flick.width - 16)

            Repeater {
                model: viewModel.rows
                delegate: Row {
                    id: row
                    required property var modelData
                    topPadding: 8
                    bottomPadding: 8
                    width: grid.width

                    Repeater {
                        model: row.modelData
                        delegate: Item {
                            id: cell
                            required property var modelData
                            width: Math.floor(grid.width * cell.modelData.share)
                            height: tile.implicitHeight

                            AboutTile {
                                id: tile
                                objectName: "aboutTile" + cell.modelData.tile
                                visible: cell.modelData.tile >= 0
                                anchors.fill: parent
                                picture: cell.modelData.picture ?? ""
                                text: cell.modelData.label ?? ""
                                action: () => viewModel.open(cell.modelData.tile)
                            }
                        }
                    }
                }
            }
        }
    }
}
