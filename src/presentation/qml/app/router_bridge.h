#pragma once

#include "core/router/app_router.h"

#include "bootstrap_singleton.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The router as QML sees it. The root view's page stack follows navigated(); screens navigate with
// Router.go / push / pop. The instance is the one the program creates for its router. The view tells
// it which page it shows (currentPage), so nothing needs to search the window for the view.
class RouterBridge : public QObject, public BootstrapSingleton<RouterBridge>
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Router)
    QML_SINGLETON
    Q_PROPERTY(QString location READ location NOTIFY navigated)
    Q_PROPERTY(bool canPop READ canPop NOTIFY navigated)
    Q_PROPERTY(int depth READ depth NOTIFY navigated)
    Q_PROPERTY(QQuickItem *currentPage READ currentPage WRITE setCurrentPage NOTIFY currentPageChanged)
public:
    enum Change { Replaced, Pushed, Popped };
    Q_ENUM(Change)

    explicit RouterBridge(AppRouter &router, QObject *parent = nullptr);

    AppRouter &router() const { return *m_router; }
    QString location() const { return m_router->location(); }
    bool canPop() const { return m_router->canPop(); }
    int depth() const { return static_cast<int>(m_router->pages().size()); }

    Q_INVOKABLE void go(const QString &location);
    Q_INVOKABLE void push(const QString &location, const QVariant &extra = {});
    Q_INVOKABLE void pop();

    // One page of the stack for the view: key, screen, source (the QML file), arguments, location.
    Q_INVOKABLE QVariantMap page(int index) const;

    // The URL of a route's QML file ("screens/keys/KeysScreen.qml") inside the Kelvo module.
    static QUrl moduleUrl(const QString &source);

    // The item of the page on top of the view's stack; null while no view shows one.
    QQuickItem *currentPage() const { return m_currentPage; }
    void setCurrentPage(QQuickItem *page);

Q_SIGNALS:
    void navigated(int change);
    void currentPageChanged();

private:
    QPointer<AppRouter> m_router;
    QPointer<QQuickItem> m_currentPage;
};
