import QtQuick
import QtQuick.Controls.Basic
import Kelvo

// The page stack of the router: every navigation of Router is mirrored here.
StackView {
    id: view

    objectName: "routerView"

    pushEnter: null
    pushExit: null
    popEnter: null
    popExit: null
    replaceEnter: null
    replaceExit: null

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
