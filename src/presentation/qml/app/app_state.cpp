#include "app_state.h"

#include "core/router/routes.h"
#include "router_bridge.h"

#include <QJSEngine>

namespace {
QPointer<AppState> &instanceSlot()
{
    static QPointer<AppState> instance;
    return instance;
}
} // namespace

AppState::AppState(RouterBridge &router, std::function<bool()> hasKeys, QObject *parent)
    : QObject(parent)
    , m_router(&router)
    , m_hasKeys(std::move(hasKeys))
{
}

void AppState::setInstance(AppState *instance) { instanceSlot() = instance; }

AppState *AppState::create(QQmlEngine *, QJSEngine *)
{
    AppState *instance = instanceSlot();
    Q_ASSERT_X(instance, "AppState", "the root view state is created before the root view");
    QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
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
    if (m_router)
        m_router->go(splashTarget(m_hasKeys && m_hasKeys()));
}
