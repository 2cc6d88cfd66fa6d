/*
 * Turns addresses into pages and keeps them as a stack. Each go() or push() sends its address
 * through resolve(), which follows redirects, matches a route or builds an error page, and numbers
 * the result; navigated() is emitted once the stack has changed. deepLinkRedirect() supplies a
 * redirect that acts on deep links and never changes the address.
 */
#include "core/router/app_router.h"

#include "core/utils/logger.h"

namespace {

RouterPage errorPage(const QString &location, const QString &error)
{
    RouterPage page;
    page.isError = true;
    page.match.location = location;
    page.match.path = QUrl(location).path();
    page.match.source = errorPageSource();
    page.match.screen = RouteDefinition::screenOf(page.match.source);
    page.match.arguments = {{QStringLiteral("location"), location}, {QStringLiteral("error"), error}};
    return page;
}

} // namespace

AppRouter::AppRouter(const QString &initialLocation, Redirect redirect, QObject *parent)
    : QObject(parent)
    , m_redirect(std::move(redirect))
{
    // The first page passes through the redirect too, but no navigated() is emitted for it.
    m_pages.append(resolve(initialLocation, {}));
}

RouterPage AppRouter::resolve(const QString &requested, const QVariant &extra)
{
    QString location = requested;
    for (int redirects = 0;; ++redirects) {
        const std::optional<QString> next = m_redirect ? m_redirect(QUrl(location)) : std::nullopt;
        // A redirect to the same address counts as settled; otherwise it would loop up to the
        // limit.
        if (!next || *next == location)
            break;
        // Counts redirects already followed: with a limit of 2, two are followed and a third
        // request gives the error page.
        if (redirects == redirectLimit) {
            AppLogger::warning(QStringLiteral("Слишком много перенаправлений: ") + requested, QStringLiteral("Router"));
            RouterPage page = errorPage(location, QStringLiteral("too many redirects"));
            page.key = m_nextKey++;
            return page;
        }
        location = *next;
    }
    RouterPage page;
    if (auto match = matchLocation(QUrl(location), extra)) {
        page.match = std::move(*match);
        page.match.location = location;
    } else {
        page = errorPage(location, QStringLiteral("no route for ") + location);
    }
    // A fresh key for each page keeps two pushes of the same address distinct.
    page.key = m_nextKey++;
    return page;
}

void AppRouter::go(const QString &location, const QVariant &extra)
{
    RouterPage page = resolve(location, extra);
    m_pages = {std::move(page)};
    Q_EMIT navigated(Change::replaced);
}

void AppRouter::push(const QString &location, const QVariant &extra)
{
    m_pages.append(resolve(location, extra));
    Q_EMIT navigated(Change::pushed);
}

void AppRouter::pop()
{
    if (!canPop())
        return;
    m_pages.removeLast();
    Q_EMIT navigated(Change::popped);
}

void AppRouter::followLink(const QUrl &link)
{
    // Runs the redirect only for its side effect: the result is dropped and the stack stays as it
    // is.
    if (m_redirect)
        m_redirect(link);
}

AppRouter::Redirect deepLinkRedirect(DeepLinkKeyAdder addKey, QStringList webDomains)
{
    // The lambda owns both captures, so it can outlive this call.
    return [addKey = std::move(addKey),
            webDomains = std::move(webDomains)](const QUrl &location) -> std::optional<QString> {
        if (DeepLinkHandler::canHandle(location, webDomains)) {
            if (auto action = DeepLinkHandler::parse(location))
                handleDeepLinkAction(*action, addKey);
        }
        return std::nullopt;
    };
}
