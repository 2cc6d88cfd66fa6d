/*
 * Connects the keys screen to the holders: follow() copies their state into the list model, and
 * the operations go the other way, to the holders, the key actions or the router. Changing the
 * default key is guarded by one busy flag, while refreshes are tracked by key id, so different
 * keys can refresh side by side. Both run as coroutines that check a QPointer to the view model
 * after waiting, since the screen may close meanwhile.
 */
#include "keys_view_model.h"

#include "app_dialogs.h"
#include "core/router/routes.h"
#include "core/utils/logger.h"
#include "key_actions.h"
#include "presentation/providers/vpn/connection_provider.h"
#include "presentation/providers/vpn/vpn_keys_provider.h"
#include "router_bridge.h"

KeysViewModel::KeysViewModel(QObject *parent)
    : ViewModel(parent)
{
}

void KeysViewModel::follow()
{
    // Taken as a copy, because setState() below replaces the model's state and the comparison
    // needs the old values. Row changes are announced by the model itself; stateChanged covers
    // just loading, emptiness and the error.
    const VpnKeysState before = m_model.state();
    m_model.setConnection(m_connection ? m_connection->state() : VpnConnectionState{});
    m_model.setState(m_keys ? m_keys->state() : VpnKeysState{});
    const VpnKeysState &after = m_model.state();
    if (before.isLoading != after.isLoading || before.isEmpty() != after.isEmpty() || before.error != after.error)
        Q_EMIT stateChanged();
}

void KeysViewModel::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void KeysViewModel::makeDefault(const QString &keyId)
{
    if (m_busy || !m_keys)
        return;
    doMakeDefault(keyId);
}

// Takes the id by value, since a reference from the caller could dangle once the coroutine has
// suspended.
QCoro::Task<> KeysViewModel::doMakeDefault(QString keyId)
{
    QPointer<KeysViewModel> self(this);
    QPointer<VpnKeysNotifier> keys = m_keys;
    setBusy(true);
    bool stored = true;
    try {
        co_await keys->setDefaultKey(keyId);
    } catch (const std::exception &e) {
        // The holder has already shown the new default; only storing it failed.
        AppLogger::error(QStringLiteral("Не удалось сохранить ключ по умолчанию"), QStringLiteral("Keys"),
                         QString::fromUtf8(e.what()));
        stored = false;
    }
    if (!self)
        co_return;
    // busy stays set while the error dialog is open, so another default cannot be chosen behind
    // it.
    if (!stored && m_dialogs) {
        QString message = tr("Couldn't save the default key.");
        co_await m_dialogs->showAppErrorDialog(std::move(message));
        if (!self)
            co_return;
    }
    setBusy(false);
}

void KeysViewModel::refresh(const QString &keyId)
{
    if (!m_keys || !m_keyActions || m_refreshing.contains(keyId))
        return;
    for (const VpnKey &key : m_keys->state().keys) {
        if (key.id == keyId) {
            // Marked before the task starts, so the spinner shows at once and a second tap finds
            // the id already in the set. An id that matches no key does nothing.
            m_refreshing.insert(keyId);
            m_model.setRefreshing(m_refreshing);
            doRefresh(key);
            return;
        }
    }
}

QCoro::Task<> KeysViewModel::doRefresh(VpnKey key)
{
    QPointer<KeysViewModel> self(this);
    // Copied before key is moved away below; the id is still needed to clear the spinner.
    const QString id = key.id;
    QCoro::Task<> refreshing = m_keyActions->refreshWithFeedback(this, std::move(key));
    co_await refreshing;
    if (!self)
        co_return;
    m_refreshing.remove(id);
    m_model.setRefreshing(m_refreshing);
    Q_EMIT refreshFinished(id);
}

void KeysViewModel::edit(const QString &keyId)
{
    if (m_router)
        m_router->push(AppRoutes::keyDetailsPath(keyId));
}

void KeysViewModel::addKeys()
{
    if (m_router)
        m_router->push(AppRoutes::auth());
}

void KeysViewModel::back()
{
    if (m_router)
        m_router->back();
}
