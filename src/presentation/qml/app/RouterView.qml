import QtQuick
import Kelvo
import Kelvo.Controls

// The page stack of the router: every navigation of Router is mirrored here, and the page on top is
// reported back to it. The pages below the top stay alive, hidden, as long as the router keeps them;
// pages change without transitions, so plain items do what a stack view would. The page on top holds
// the keyboard's focus; Esc goes back as the back button does, or dismisses an open dialog as a tap
// outside it would.
FocusScope {
    id: view

    // The routed pages, bottom first (replaced whole on every change, so bindings follow).
    property var pages: []
    readonly property var currentItem: pages.length > 0 ? pages[pages.length - 1] : null

    onCurrentItemChanged: Router.currentPage = view.currentItem

    Component {
        id: pageComponent
        RoutePage {
            anchors.fill: parent
        }
    }

    // Esc: a dialog first (it closes only where a tap outside closes it), then the page.
    function goBack() {
        const dialog = view.openDialog()
        if (dialog) {
            dialog.bridge.barrierTapped()
            return
        }
        if (Router.canPop)
            Router.pop()
    }

    // The dialog on top of the window (dialogs open on the window's own layer, over the pages).
    function openDialog(): var {
        const layer = view.Window.contentItem
        if (!layer)
            return null
        let top = null
        for (let i = 0; i < layer.children.length; ++i) {
            const item = layer.children[i]
            if (item.visible && item.bridge !== undefined && item.bridge !== null && (!top || item.z >= top.z))
                top = item
        }
        return top
    }

    Keys.onEscapePressed: view.goBack()

    function topPage(): var {
        return Router.page(Router.depth - 1)
    }

    function pushPage(page: var) {
        const below = view.currentItem
        const item = pageComponent.createObject(view, { page: page })
        view.pages = view.pages.concat([item])
        if (below)
            below.visible = false
        item.focus = true
    }

    function popPage() {
        if (view.pages.length < 2)
            return
        const top = view.currentItem
        view.pages = view.pages.slice(0, view.pages.length - 1)
        view.currentItem.visible = true
        view.currentItem.focus = true
        top.visible = false
        top.destroy()
    }

    // The whole stack gives way to one page.
    function replaceAll(page: var) {
        const old = view.pages
        view.pages = [pageComponent.createObject(view, { page: page })]
        view.currentItem.focus = true
        for (let i = 0; i < old.length; ++i) {
            old[i].visible = false
            old[i].destroy()
        }
    }

    Connections {
        target: Router
        function onNavigated(change: int) {
            if (change === Router.Pushed)
                view.pushPage(view.topPage())
            else if (change === Router.Popped)
                view.popPage()
            else
                view.replaceAll(view.topPage())
        }
    }

    Component.onCompleted: {
        for (let i = 0; i < Router.depth; ++i)
            view.pushPage(Router.page(i))
    }
}
