/*
 * Backs the settings screen with a copy of the holder's state in m_state, which present() alone
 * replaces. The setters check that copy and hand the change to the holder through store(). They
 * leave m_state as it is, so the getters move only once the holder's new state comes back through
 * present().
 */
#include "split_tunneling_settings_view_model.h"

#include "core/router/routes.h"
#include "core/utils/logger.h"

SplitTunnelingSettingsViewModel::SplitTunnelingSettingsViewModel(QObject *parent)
    : SplitTunnelingViewModel(parent)
{
}

void SplitTunnelingSettingsViewModel::present()
{
    const SplitTunnelingState next = splitState();
    if (next == m_state)
        return;
    m_state = next;
    Q_EMIT stateChanged();
}

QString SplitTunnelingSettingsViewModel::countText(int count) { return tr("%1 apps in the list").arg(count); }

void SplitTunnelingSettingsViewModel::setEnabled(bool enabled)
{
    if (!splitTunneling())
        return;
    if (enabled && !m_state.hasApps()) {
        Q_EMIT emptyListRefused();
        return;
    }
    store([enabled](SplitTunnelingNotifier &split) { return split.setEnabled(enabled); });
}

void SplitTunnelingSettingsViewModel::setBypassMode(bool bypass)
{
    if (!splitTunneling() || !m_state.enabled)
        return;
    const SplitTunnelingMode mode = bypass ? SplitTunnelingMode::bypassVpn : SplitTunnelingMode::routeThroughVpn;
    store([mode](SplitTunnelingNotifier &split) { return split.setMode(mode); });
}

// Needs a holder: both callers check for one first, and the task runs up to its first wait within
// their call. After the wait no member is used, so the view model may be gone by then.
QCoro::Task<> SplitTunnelingSettingsViewModel::store(std::function<QCoro::Task<>(SplitTunnelingNotifier &)> change)
{
    QPointer<SplitTunnelingNotifier> split = splitTunneling();
    try {
        co_await change(*split);
    } catch (const std::exception &e) {
        // The holder keeps its previous state, which the screen goes on showing.
        AppLogger::error(QStringLiteral("Не удалось сохранить раздельное подключение"), QStringLiteral("SplitTun"),
                         QString::fromUtf8(e.what()));
    }
}

void SplitTunnelingSettingsViewModel::openList(bool bypassed)
{
    if (router())
        router()->push(AppRoutes::splitTunnelingAppList().replace(
            QStringLiteral(":category"), bypassed ? QStringLiteral("bypassed") : QStringLiteral("routed")));
}
