/*
 * Keeps a snapshot of the settings for the screen and sends each change through save() and
 * doSave(). A setter does not touch the snapshot; the shown value changes once follow() reads the
 * holder's new state. The busy flag limits the screen to one save at a time.
 */
#include "settings_view_model.h"

#include "core/router/routes.h"
#include "core/utils/logger.h"

SettingsViewModel::SettingsViewModel(QObject *parent)
    : ViewModel(parent)
{
}

void SettingsViewModel::follow()
{
    const AppSettings now = m_settings ? m_settings->state() : AppSettings{};
    // Needs `m_updates` as well, because returnToStable() calls it on the strength of this flag
    // alone.
    const bool canReturn = m_version && m_updates && m_version->hasReverseToStable();
    // Both values share one signal, so either difference is enough to send it.
    if (now == m_state && canReturn == m_canReturnToStable)
        return;
    m_state = now;
    m_canReturnToStable = canReturn;
    Q_EMIT stateChanged();
}

void SettingsViewModel::returnToStable()
{
    if (m_canReturnToStable)
        m_updates->revertToStable();
}

void SettingsViewModel::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void SettingsViewModel::setConnectMode(const QString &mode)
{
    // Checked before the conversion, so connectModeFromName() only ever sees these two names.
    if (mode != QLatin1String("vpn") && mode != QLatin1String("proxy"))
        return;
    const ConnectMode value = connectModeFromName(mode);
    save([value](SettingsNotifier &settings) { return settings.setConnectMode(value); });
}

void SettingsViewModel::setReceiveBetaUpdates(bool receive)
{
    save([receive](SettingsNotifier &settings) { return settings.setReceiveBetaUpdates(receive); });
}

void SettingsViewModel::setLocale(const QString &locale)
{
    if (locale != QLatin1String("en") && locale != QLatin1String("ru"))
        return;
    save([locale](SettingsNotifier &settings) { return settings.setLocale(locale); });
}

void SettingsViewModel::setAutoReconnect(bool on)
{
    save([on](SettingsNotifier &settings) { return settings.setAutoReconnect(on); });
}

void SettingsViewModel::setKillSwitch(bool on)
{
    save([on](SettingsNotifier &settings) { return settings.setKillSwitch(on); });
}

void SettingsViewModel::save(Save save)
{
    // A change made during a save is dropped, not queued.
    if (m_busy || !m_settings)
        return;
    doSave(std::move(save));
}

QCoro::Task<> SettingsViewModel::doSave(Save save)
{
    QPointer<SettingsViewModel> self(this);
    QPointer<SettingsNotifier> settings = m_settings;
    // Set before the first wait. The task starts running at the call, so a second save() already
    // finds the flag set.
    setBusy(true);
    bool stored = true;
    try {
        co_await save(*settings);
    } catch (const std::exception &e) {
        // The holder keeps its value when the store refuses it, so the row still shows what is stored.
        AppLogger::error(QStringLiteral("Не удалось сохранить настройку"), QStringLiteral("Settings"),
                         QString::fromUtf8(e.what()));
        stored = false;
    }
    // The view model may be gone after the wait; nothing below may run without it.
    if (!self)
        co_return;
    // Cleared before the dialog opens, so an open error message does not block the next change.
    setBusy(false);
    Q_EMIT saveFinished(stored);
    if (!stored && m_dialogs)
        co_await m_dialogs->showAppErrorDialog(tr("Couldn't save the setting. Please try again."));
}

void SettingsViewModel::openSplitTunneling()
{
    if (m_router)
        m_router->push(AppRoutes::splitTunneling());
}

void SettingsViewModel::openBetaVersion()
{
    if (m_router)
        m_router->push(AppRoutes::betaVersion());
}

void SettingsViewModel::back()
{
    if (m_router)
        m_router->back();
}
