/*
 * Connects the program's router to QML: navigation calls go down to AppRouter, and its change
 * notices come back as navigated(), translated into this class's own enum. The view can then ask
 * page() for a stack entry as a map of values, and it reports the item it shows through
 * setCurrentPage().
 */
#include "router_bridge.h"

#include <QJSEngine>
#include <QQmlEngine>

RouterBridge::RouterBridge(AppRouter &router, QObject *parent)
    : QObject(parent)
    , m_router(&router)
{
    connect(&router, &AppRouter::navigated, this, [this](AppRouter::Change change) {
        switch (change) {
        case AppRouter::Change::replaced:
            Q_EMIT navigated(Replaced);
            break;
        case AppRouter::Change::pushed:
            Q_EMIT navigated(Pushed);
            break;
        case AppRouter::Change::popped:
            Q_EMIT navigated(Popped);
            break;
        }
    });
}

void RouterBridge::go(const QString &location) { m_router->go(location); }

void RouterBridge::push(const QString &location, const QVariant &extra) { m_router->push(location, extra); }

void RouterBridge::pop() { m_router->pop(); }

void RouterBridge::back()
{
    // On the bottom page this does nothing, so callers need not ask canPop() first; pop() has no
    // such check here.
    if (m_router->canPop())
        m_router->pop();
}

QVariantMap RouterBridge::page(int index) const
{
    const auto &pages = m_router->pages();
    // An index outside the stack gives an empty map: with two pages, only 0 and 1 are answered.
    if (index < 0 || index >= pages.size())
        return {};
    const RouterPage &p = pages.at(index);
    return {
        {QStringLiteral("key"), p.key},
        {QStringLiteral("screen"), p.match.screen},
        {QStringLiteral("source"), moduleUrl(p.match.source)},
        {QStringLiteral("arguments"), p.match.arguments},
        {QStringLiteral("location"), p.match.location},
        {QStringLiteral("isError"), p.isError},
    };
}

QUrl RouterBridge::moduleUrl(const QString &source) { return QUrl(QStringLiteral("qrc:/Kelvo/") + source); }

void RouterBridge::setCurrentPage(QQuickItem *page)
{
    if (m_currentPage == page)
        return;
    // A page that goes away with its view reads as null (QPointer).
    m_currentPage = page;
    Q_EMIT currentPageChanged();
}
