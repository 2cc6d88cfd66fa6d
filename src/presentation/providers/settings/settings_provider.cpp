/*
 * Keeps the user's settings in memory in step with the repository. The constructor starts
 * loadSettings(), and loaded() lets others wait for its end through m_loaded and loadFinished.
 * Each setter saves one value and then publishes a copy of the state with it, in that order, so a
 * save that throws changes nothing. LocaleNotifier listens to stateChanged and passes on the
 * locale alone.
 */
#include "presentation/providers/settings/settings_provider.h"

#include "domain/repositories/settings_repository.h"

#include <QCoro/QCoroSignal>

SettingsNotifier::SettingsNotifier(SettingsRepository &repository, QObject *parent)
    : StateNotifier<AppSettings>(AppSettings{}, parent)
    , m_repository(repository)
{
    loadSettings(); // not awaited: the holder exists at once, the stored values follow
}

QCoro::Task<> SettingsNotifier::loadSettings()
{
    try {
        AppSettings settings = co_await m_repository.loadSettings();
        setState(std::move(settings));
    } catch (...) {
        // An unreadable store leaves the initial values; the load is not retried.
    }
    // Set before the signal, so a call to loaded() after the emission returns at once instead of
    // waiting for a signal already gone.
    m_loaded = true;
    Q_EMIT loadFinished();
}

QCoro::Task<> SettingsNotifier::loaded()
{
    if (!m_loaded)
        co_await qCoro(this, &SettingsNotifier::loadFinished);
}

QCoro::Task<> SettingsNotifier::setLocale(QString locale)
{
    co_await m_repository.saveLocale(locale);
    // state() is read after the save, so a change another setter made during the wait is kept.
    setState(state().copyWith(locale));
}

QCoro::Task<> SettingsNotifier::setSortType(VlessSortType sortType)
{
    co_await m_repository.saveSortType(sortType);
    setState(state().copyWith({}, sortType));
}

QCoro::Task<> SettingsNotifier::setConnectMode(ConnectMode connectMode)
{
    co_await m_repository.saveConnectMode(connectMode);
    setState(state().copyWith({}, {}, connectMode));
}

QCoro::Task<> SettingsNotifier::setReceiveBetaUpdates(bool value)
{
    co_await m_repository.saveReceiveBetaUpdates(value);
    setState(state().copyWith({}, {}, {}, value));
}

QCoro::Task<> SettingsNotifier::setAutoReconnect(bool value)
{
    co_await m_repository.saveAutoReconnect(value);
    setState(state().copyWith({}, {}, {}, {}, value));
}

QCoro::Task<> SettingsNotifier::setKillSwitch(bool value)
{
    co_await m_repository.saveKillSwitch(value);
    setState(state().copyWith({}, {}, {}, {}, {}, value));
}

LocaleNotifier::LocaleNotifier(SettingsNotifier &settings, QObject *parent)
    : StateNotifier<QString>(settings.state().locale, parent)
{
    connect(&settings, &StateNotifierBase::stateChanged, this, [this, &settings] {
        if (settings.state().locale != state())
            setState(settings.state().locale);
    });
}
