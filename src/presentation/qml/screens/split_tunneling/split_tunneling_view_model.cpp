#include "split_tunneling_view_model.h"

#include "domain/entities/connection_rules.h"

namespace {

// What the capture program does with a choice: an inactive one (off, or on with an empty list) is none.
SplitTunnelingConfig inEffect(const SplitTunnelingConfig &config)
{
    return config.isActive() ? config : SplitTunnelingConfig::off();
}

} // namespace

SplitTunnelingViewModel::SplitTunnelingViewModel(QObject *parent)
    : ViewModel(parent)
{
}

void SplitTunnelingViewModel::follow()
{
    present();
    const bool pending = m_split && m_connection && m_connection->state().isConnected()
                         && inEffect(m_split->state().toConfig()) != inEffect(m_connection->splitTunnelingInForce());
    if (pending != m_changesPending) {
        m_changesPending = pending;
        Q_EMIT changesPendingChanged();
    }
}

void SplitTunnelingViewModel::reconnect()
{
    if (m_reconnecting || !m_connection || !m_keys || !m_connection->state().isConnected())
        return;
    const std::optional<VpnKey> key = keyOfConnection(m_keys->state().keys, m_connection->state());
    if (!key)
        return;
    doReconnect(*key);
}

QCoro::Task<> SplitTunnelingViewModel::doReconnect(VpnKey key)
{
    QPointer<SplitTunnelingViewModel> self(this);
    QPointer<ConnectionNotifier> connection = m_connection;
    m_reconnecting = true;
    Q_EMIT changesPendingChanged();
    auto stopping = connection->disconnectFor(QStringLiteral("переподключение с новым раздельным туннелированием"));
    co_await std::move(stopping);
    // The user may have connected or left in the meantime; only a clean stop is followed by the start.
    if (connection && connection->state().status == VpnConnectionStatus::disconnected && !connection->state().error)
        co_await connection->connect(std::move(key));
    if (!self)
        co_return;
    m_reconnecting = false;
    follow();
    Q_EMIT changesPendingChanged();
    Q_EMIT reconnectFinished();
}

void SplitTunnelingViewModel::back()
{
    if (m_router)
        m_router->back();
}
