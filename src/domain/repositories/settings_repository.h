/*
 * An abstract store for the application's settings: loading hands back one AppSettings record,
 * while changes are written a field at a time by coroutines that return no value.
 */
#pragma once

#include "domain/entities/app_settings.h"

#include <QCoro/QCoroTask>

class SettingsRepository
{
public:
    virtual ~SettingsRepository() = default;

    virtual QCoro::Task<AppSettings> loadSettings() = 0;
    virtual QCoro::Task<> saveLocale(QString locale) = 0;
    virtual QCoro::Task<> saveSortType(VlessSortType sortType) = 0;
    virtual QCoro::Task<> saveConnectMode(ConnectMode connectMode) = 0;
    virtual QCoro::Task<> saveReceiveBetaUpdates(bool value) = 0;
    virtual QCoro::Task<> saveAutoReconnect(bool value) = 0;
    virtual QCoro::Task<> saveKillSwitch(bool value) = 0;
};
