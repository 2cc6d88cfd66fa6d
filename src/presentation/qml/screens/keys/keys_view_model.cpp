#include "keys_view_model.h"

#include "app_dialogs.h"
#include "core/router/routes.h"
#include "core/utils/logger.h"
#include "key_refresh.h"
#include "presentation/providers/di/providers.h"
#include "qml_providers.h"

KeysViewModel::KeysViewModel(QObject *parent)
    : QObject(parent)
{
}

VpnKeysNotifier *KeysViewModel::keys() const { return m_providers ? m_providers->vpnKeys() : nullptr; }

ConnectionNotifier *KeysViewModel::connection() const { return m_providers ? m_providers->connection() : nullptr; }

void KeysViewModel::setProviders(QmlProviders *providers)
{
    if (m_providers == providers)
        return;
    if (m_providers) {
        disconnect(keys(), nullptr, this, nullptr);
        disconnect(connection(), nullptr, this, nullptr);
    }
    m_providers = providers;
    if (m_providers) {
        connect(keys(), &StateNotifierBase::stateChanged, this, &KeysViewModel::follow);
        connect(connection(), &StateNotifierBase::stateChanged, this, &KeysViewModel::follow);
    }
    follow();
    Q_EMIT providersChanged();
}

void KeysViewModel::setDialogs(AppDialogs *dialogs)
{
    if (m_dialogs == dialogs)
        return;
    m_dialogs = dialogs;
    Q_EMIT dialogsChanged();
}

void KeysViewModel::follow()
{
    const VpnKeysState before = m_model.state();
    m_model.setConnection(m_providers ? connection()->state() : VpnConnectionState{});
    m_model.setState(m_providers ? keys()->state() : VpnKeysState{});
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
    if (m_busy || !m_providers)
        return;
    doMakeDefault(keyId);
}

QCoro::Task<> KeysViewModel::doMakeDefault(QString keyId)
{
    QPointer<KeysViewModel> self(this);
    QPointer<VpnKeysNotifier> keys = this->keys();
    setBusy(true);
    try {
        co_await keys->setDefaultKey(keyId);
    } catch (const std::exception &e) {
        // The holder has already shown the new default; only storing it failed.
        AppLogger::error(QStringLiteral("Не удалось сохранить ключ по умолчанию"), QStringLiteral("Keys"),
                         QString::fromUtf8(e.what()));
    }
    if (self)
        self->setBusy(false);
}

void KeysViewModel::refresh(const QString &keyId)
{
    if (!m_providers || !m_dialogs || m_refreshing.contains(keyId))
        return;
    for (const VpnKey &key : keys()->state().keys) {
        if (key.id == keyId) {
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
    const QString id = key.id;
    QPointer<QObject> context(this);
    co_await refreshKeyWithFeedback(std::move(context), m_providers->container(), *m_dialogs, std::move(key));
    if (!self)
        co_return;
    m_refreshing.remove(id);
    m_model.setRefreshing(m_refreshing);
    Q_EMIT refreshFinished(id);
}

QString KeysViewModel::editLocation(const QString &keyId) const { return AppRoutes::keyDetailsPath(keyId); }
