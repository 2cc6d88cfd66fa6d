import QtQuick
import QtQuick.Controls.Basic
import Kelvo.Controls

// The scrolling body of a page: stops at its ends, shows a thin thumb only when there is more than fits,
// and scrolls the control that takes the keyboard's focus into view.
Flickable {
    id: root

    property color thumbColor: AppTheme.navy

    clip: true
    contentWidth: width
    boundsBehavior: Flickable.StopAtBounds
    flickableDirection: Flickable.VerticalFlick

    ScrollBar.vertical: ScrollBar {
        objectName: "pageScrollBar"
        policy: root.contentHeight > root.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
        padding: 1
        contentItem: Rectangle {
            implicitWidth: 4
            radius: 2
            color: root.thumbColor
        }
        background: null
    }

    function keepInView(item: Item) {
        let inside = false
        for (let p = item; p; p = p.parent) {
            if (p === root.contentItem) {
                inside = true
                break
            }
        }
        if (!inside)
            return
        const top = item.mapToItem(root.contentItem, 0, 0).y - 8
        const bottom = top + item.height + 16
        let y = root.contentY
        if (top < y)
            y = top
        else if (bottom > y + root.height)
            y = bottom - root.height
        root.contentY = Math.max(0, Math.min(y, root.contentHeight - root.height))
    }

    Connections {
        target: root.Window.window
        function onActiveFocusItemChanged() {
            const item = root.Window.activeFocusItem
            if (item)
                root.keepInView(item)
        }
    }
}
