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

// The window's fixed paths as QML reads them (`Router.paths.addKey`), so no screen retypes one.
struct RoutePaths {
    Q_GADGET
    QML_VALUE_TYPE(routePaths)
    Q_PROPERTY(QString splash READ splash CONSTANT)
    Q_PROPERTY(QString auth READ auth CONSTANT)
    Q_PROPERTY(QString emailAuth READ emailAuth CONSTANT)
    Q_PROPERTY(QString emailCode READ emailCode CONSTANT)
    Q_PROPERTY(QString home READ home CONSTANT)
    Q_PROPERTY(QString setup READ setup CONSTANT)
    Q_PROPERTY(QString keys READ keys CONSTANT)
    Q_PROPERTY(QString addKey READ addKey CONSTANT)
    Q_PROPERTY(QString keyQrAdd READ keyQrAdd CONSTANT)
    Q_PROPERTY(QString telegramAuth READ telegramAuth CONSTANT)
    Q_PROPERTY(QString qrAuth READ qrAuth CONSTANT)
    Q_PROPERTY(QString locations READ locations CONSTANT)
    Q_PROPERTY(QString settings READ settings CONSTANT)
    Q_PROPERTY(QString about READ about CONSTANT)
    Q_PROPERTY(QString betaVersion READ betaVersion CONSTANT)
    Q_PROPERTY(QString inviteFriends READ inviteFriends CONSTANT)
    Q_PROPERTY(QString usageStats READ usageStats CONSTANT)
    Q_PROPERTY(QString myDevices READ myDevices CONSTANT)
    Q_PROPERTY(QString splitTunneling READ splitTunneling CONSTANT)
    Q_PROPERTY(QString splitTunnelingApps READ splitTunnelingApps CONSTANT)

public:
    static QString splash() { return AppRoutes::splash(); }
    static QString auth() { return AppRoutes::auth(); }
    static QString emailAuth() { return AppRoutes::emailAuth(); }
    static QString emailCode() { return AppRoutes::emailCode(); }
    static QString home() { return AppRoutes::home(); }
    static QString setup() { return AppRoutes::setup(); }
    static QString keys() { return AppRoutes::keys(); }
    static QString addKey() { return AppRoutes::addKey(); }
    static QString keyQrAdd() { return AppRoutes::keyQrAdd(); }
    static QString telegramAuth() { return AppRoutes::telegramAuth(); }
    static QString qrAuth() { return AppRoutes::qrAuth(); }
    static QString locations() { return AppRoutes::locations(); }
    static QString settings() { return AppRoutes::settings(); }
    static QString about() { return AppRoutes::about(); }
    static QString betaVersion() { return AppRoutes::betaVersion(); }
    static QString inviteFriends() { return AppRoutes::inviteFriends(); }
    static QString usageStats() { return AppRoutes::usageStats(); }
    static QString myDevices() { return AppRoutes::myDevices(); }
    static QString splitTunneling() { return AppRoutes::splitTunneling(); }
    static QString splitTunnelingApps() { return AppRoutes::splitTunnelingApps(); }
};

// The router as QML sees it. The root view's page stack follows navigated(). View models are handed it
// (`router: Router`) and navigate with go / push / back; a screen without logic may too, naming the path
// as Router.paths gives it. The instance is the one the program creates for its router. The view tells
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
    Q_PROPERTY(RoutePaths paths READ paths CONSTANT)
public:
    enum Change { Replaced, Pushed, Popped };
    Q_ENUM(Change)

    explicit RouterBridge(AppRouter &router, QObject *parent = nullptr);

    AppRouter &router() const { return *m_router; }
    QString location() const { return m_router->location(); }
    bool canPop() const { return m_router->canPop(); }
    int depth() const { return static_cast<int>(m_router->pages().size()); }
    RoutePaths paths() const { return {}; }

    Q_INVOKABLE void go(const QString &location);
    Q_INVOKABLE void push(const QString &location, const QVariant &extra = {});
    Q_INVOKABLE void pop();
    // Back to the page below, when there is one.
    Q_INVOKABLE void back();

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
