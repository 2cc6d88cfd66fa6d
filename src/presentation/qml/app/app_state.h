#pragma once

#include "bootstrap_singleton.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QQmlEngine;
class QJSEngine;
class RouterBridge;

// The root view's state and the splash decision, as QML sees them.
class AppState : public QObject, public BootstrapSingleton<AppState>
{
    Q_OBJECT
    QML_NAMED_ELEMENT(KelvoApp)
    QML_SINGLETON
    Q_PROPERTY(PlatformStatus platformStatus READ platformStatus NOTIFY platformStatusChanged)
    Q_PROPERTY(int splashDelay READ splashDelay CONSTANT)
public:
    // The state of the platform description: what the root view shows.
    enum PlatformStatus { Loading, Error, Ready };
    Q_ENUM(PlatformStatus)

    // hasKeys reads the keys state at the moment the splash leaves.
    AppState(RouterBridge &router, std::function<bool()> hasKeys, QObject *parent = nullptr);

    PlatformStatus platformStatus() const { return m_status; }
    void setPlatformStatus(PlatformStatus status);

    // How long the splash stays, in milliseconds (2 s; tests shorten it).
    int splashDelay() const { return m_splashDelay; }
    void setSplashDelay(int ms) { m_splashDelay = ms; }

    // Where the splash leads: "/auth" without keys, "/home" with keys.
    static QString splashTarget(bool hasKeys);
    // Goes there, replacing the splash (no way back to it).
    Q_INVOKABLE void leaveSplash();

Q_SIGNALS:
    void platformStatusChanged();

private:
    QPointer<RouterBridge> m_router;
    std::function<bool()> m_hasKeys;
    PlatformStatus m_status = Loading;
    int m_splashDelay = 2000;
};
