import QtQuick
import QtQuick.Controls.Basic
import Kelvo
import Kelvo.Controls

// The page stack of the router: every navigation of Router is mirrored here, and the page on top is
// reported back to it.
StackView {
    id: view

    pushEnter: null
    pushExit: null
    popEnter: null
    popExit: null
    replaceEnter: null
    replaceExit: null

    onCurrentItemChanged: Router.currentPage = view.currentItem

    Component {
        id: pageComponent
        RoutePage {}
    }

    function topPage(): var {
        return Router.page(Router.depth - 1)
    }

    Connections {
        target: Router
        function onNavigated(change: int) {
            if (change === Router.Pushed)
                view.push(pageComponent, { page: view.topPage() })
            else if (change === Router.Popped)
                view.pop()
            else
                view.replace(null, pageComponent, { page: view.topPage() })
        }
    }

    Component.onCompleted: {
        for (let i = 0; i < Router.depth; ++i)
            view.push(pageComponent, { page: Router.page(i) })
    }
}
