/*
 * Declares a settings repository that works over a StorageDataSource and names the storage entry
 * of each setting.
 */
#pragma once

#include "domain/repositories/settings_repository.h"

#include <functional>

class StorageDataSource;

class SettingsRepositoryImpl : public SettingsRepository
{
public:
    // Loading and saving share these names. A changed name no longer finds the value stored under
    // the old one, and the setting falls back to its default.
    static constexpr const char *localeKey = "kelvo-locale";
    static constexpr const char *sortTypeKey = "Vless-sorting-type";
    static constexpr const char *connectModeKey = "Connecting-mode";
    static constexpr const char *receiveBetaKey = "isReceiveBetaVersion";
    static constexpr const char *autoReconnectKey = "auto-reconnect";
    static constexpr const char *killSwitchKey = "kill-switch";

    // `deviceLanguage` answers the device's language code ("ru", "en", ...); the system locale by default.
    explicit SettingsRepositoryImpl(StorageDataSource &storage, std::function<QString()> deviceLanguage = {});

    QCoro::Task<AppSettings> loadSettings() override;
    QCoro::Task<> saveLocale(QString locale) override;
    QCoro::Task<> saveSortType(VlessSortType sortType) override;
    QCoro::Task<> saveConnectMode(ConnectMode connectMode) override;
    QCoro::Task<> saveReceiveBetaUpdates(bool value) override;
    QCoro::Task<> saveAutoReconnect(bool value) override;
    QCoro::Task<> saveKillSwitch(bool value) override;

private:
    QString deviceLocale() const;

    // Held by reference, so the storage must outlive this object.
    StorageDataSource &m_storage;
    // Not empty once the constructor has run, which is why deviceLocale() calls it unchecked.
    std::function<QString()> m_deviceLanguage;
};
