#pragma once

#include "core/router/deep_link_handler.h"
#include "core/router/routes.h"

#include <QList>
#include <QObject>

#include <functional>
#include <optional>

// One page of the navigation stack: a matched route, or the error page for a location nothing takes.
struct RouterPage {
    quint64 key = 0;  // unique per page for the life of the router
    RouteMatch match; // for the error page: screen "ErrorPage", arguments {location, error}
    bool isError = false;
};

// Navigation by path over the route table. `go` replaces the stack (all routes are top-level
// siblings, so the new stack is the one page), `push` adds a page on top, `pop` removes it again.
// Every navigation first runs the redirect function, following at most `redirectLimit` redirects.
class AppRouter : public QObject
{
    Q_OBJECT
public:
    static constexpr int redirectLimit = 5;

    enum class Change { replaced, pushed, popped };
    Q_ENUM(Change)

    // Another location to go to instead, or nothing to stay with the one asked for.
    using Redirect = std::function<std::optional<QString>(const QUrl &location)>;

    explicit AppRouter(const QString &initialLocation, Redirect redirect = {}, QObject *parent = nullptr);

    const QList<RouterPage> &pages() const { return m_pages; }
    const RouterPage &currentPage() const { return m_pages.constLast(); }
    // The current page's location as it was navigated to.
    QString location() const { return currentPage().match.location; }
    bool canPop() const { return m_pages.size() > 1; }

    void go(const QString &location, const QVariant &extra = {});
    void push(const QString &location, const QVariant &extra = {});
    // Does nothing on the last page.
    void pop();
    // Hands a link that came from outside the window (another start's command line) to the redirect
    // function, the deep-link hook, without navigating: the page shown stays.
    void followLink(const QUrl &link);

Q_SIGNALS:
    void navigated(AppRouter::Change change);

private:
    RouterPage resolve(const QString &location, const QVariant &extra);

    Redirect m_redirect;
    QList<RouterPage> m_pages;
    quint64 m_nextKey = 1;
};

// The router's redirect function for deep links (our scheme and the service's `webDomains`): it hands
// a recognised link's action to `handleDeepLinkAction` and never redirects.
AppRouter::Redirect deepLinkRedirect(DeepLinkKeyAdder addKey, QStringList webDomains);
