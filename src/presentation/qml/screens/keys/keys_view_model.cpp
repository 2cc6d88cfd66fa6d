#include "keys_view_model.h"

#include "core/utils/logger.h"

KeysViewModel::KeysViewModel(QObject *parent)
    : QObject(parent)
{
}

void KeysViewModel::setKeys(VpnKeysNotifier *keys)
{
    if (m_keys == keys)
        return;
    if (m_keys)
        disconnect(m_keys, nullptr, this, nullptr);
    m_keys = keys;
    if (m_keys)
        connect(m_keys, &StateNotifierBase::stateChanged, this, &KeysViewModel::follow);
    follow();
    Q_EMIT keysChanged();
}

void KeysViewModel::follow()
{
    const VpnKeysState before = m_model.state();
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

QCoro::Task<> KeysViewModel::doMakeDefault(QString keyId)
{
    QPointer<KeysViewModel> self(this);
    QPointer<VpnKeysNotifier> keys = m_keys;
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
