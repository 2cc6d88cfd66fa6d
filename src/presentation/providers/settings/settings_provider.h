#pragma once

#include "core/utils/state_notifier.h"
#include "domain/entities/app_settings.h"

#include <QCoro/QCoroTask>

class SettingsRepository;

// The user's settings. Starts with the initial values and replaces them once the stored ones are read.
class SettingsNotifier : public StateNotifier<AppSettings>
{
    Q_OBJECT
    Q_PROPERTY(AppSettings state READ state NOTIFY stateChanged)
public:
    explicit SettingsNotifier(SettingsRepository &repository, QObject *parent = nullptr);

    // Each waits for the save, then changes its one field; a failed save leaves the state and throws.
    QCoro::Task<> setLocale(QString locale);
    QCoro::Task<> setSortType(VlessSortType sortType);
    QCoro::Task<> setConnectMode(ConnectMode connectMode);
    QCoro::Task<> setReceiveBetaUpdates(bool value);
    QCoro::Task<> setAutoReconnect(bool value);
    QCoro::Task<> setKillSwitch(bool value);

    // Resolves when the initial load has ended (successfully or not).
    QCoro::Task<> loaded();

Q_SIGNALS:
    void loadFinished();

private:
    QCoro::Task<> loadSettings();

    SettingsRepository &m_repository;
    bool m_loaded = false;
};

// The active language code alone; changes only when the locale does.
class LocaleNotifier : public StateNotifier<QString>
{
    Q_OBJECT
public:
    explicit LocaleNotifier(SettingsNotifier &settings, QObject *parent = nullptr);
};
