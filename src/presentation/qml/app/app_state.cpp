/*
 * Holds the platform status the root view follows and sends the router on from the splash, asking
 * for the keys state only at the moment of leaving.
 */
#include "app_state.h"

#include "core/router/routes.h"
#include "router_bridge.h"

#include <QJSEngine>

AppState::AppState(RouterBridge &router, std::function<bool()> hasKeys, QObject *parent)
    : QObject(parent)
    , m_router(&router)
    , m_hasKeys(std::move(hasKeys))
{
}

void AppState::setPlatformStatus(PlatformStatus status)
{
    if (status == m_status)
        return;
    m_status = status;
    Q_EMIT platformStatusChanged();
}

QString AppState::splashTarget(bool hasKeys) { return hasKeys ? AppRoutes::home() : AppRoutes::auth(); }

void AppState::leaveSplash()
{
    // An empty hasKeys function counts as no keys; a router that is already gone makes the call do
    // nothing.
    if (m_router)
        m_router->go(splashTarget(m_hasKeys && m_hasKeys()));
}
