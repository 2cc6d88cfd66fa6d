/*
 * Maps each application setting to its own entry in the key-value store. loadSettings() reads the
 * entries one after another and puts a default where none is stored, while a save method writes
 * only its own entry and so leaves the other settings as they were. Enum settings are stored by
 * name through enumName() and turned back on loading by the matching function that reads names.
 */
#include "data/repositories/settings_repository_impl.h"

#include "data/datasources/local/storage_datasource.h"

#include <QLocale>

SettingsRepositoryImpl::SettingsRepositoryImpl(StorageDataSource &storage, std::function<QString()> deviceLanguage)
    : m_storage(storage)
    , m_deviceLanguage(std::move(deviceLanguage))
{
    // Calling an empty std::function throws std::bad_function_call, so deviceLocale() relies on
    // this fallback.
    if (!m_deviceLanguage)
        m_deviceLanguage = [] { return QLocale::languageToCode(QLocale::system().language()); };
}

QString SettingsRepositoryImpl::deviceLocale() const
{
    // The whole text must match: "ru" gives "ru", while "de" or "ru_RU" gives "en".
    return m_deviceLanguage() == QLatin1String("ru") ? QStringLiteral("ru") : QStringLiteral("en");
}

QCoro::Task<AppSettings> SettingsRepositoryImpl::loadSettings()
{
    AppSettings settings;
    const auto locale = co_await m_storage.getString(QLatin1String(localeKey));
    // A stored locale is used as it is; the device's language counts only while nothing is stored.
    settings.locale = locale ? *locale : deviceLocale();
    settings.sortType = sortTypeFromName(co_await m_storage.getString(QLatin1String(sortTypeKey)));
    settings.connectMode = connectModeFromName(co_await m_storage.getString(QLatin1String(connectModeKey)));
    settings.receiveBetaUpdates = (co_await m_storage.getBool(QLatin1String(receiveBetaKey))).value_or(false);
    // Unlike the other flags, this one is on until the user stores false.
    settings.autoReconnect = (co_await m_storage.getBool(QLatin1String(autoReconnectKey))).value_or(true);
    settings.killSwitch = (co_await m_storage.getBool(QLatin1String(killSwitchKey))).value_or(false);
    co_return settings;
}

QCoro::Task<> SettingsRepositoryImpl::saveLocale(QString locale)
{
    co_await m_storage.setString(QLatin1String(localeKey), locale);
}

QCoro::Task<> SettingsRepositoryImpl::saveSortType(VlessSortType sortType)
{
    co_await m_storage.setString(QLatin1String(sortTypeKey), enumName(sortType));
}

QCoro::Task<> SettingsRepositoryImpl::saveConnectMode(ConnectMode connectMode)
{
    co_await m_storage.setString(QLatin1String(connectModeKey), enumName(connectMode));
}

QCoro::Task<> SettingsRepositoryImpl::saveReceiveBetaUpdates(bool value)
{
    co_await m_storage.setBool(QLatin1String(receiveBetaKey), value);
}

QCoro::Task<> SettingsRepositoryImpl::saveAutoReconnect(bool value)
{
    co_await m_storage.setBool(QLatin1String(autoReconnectKey), value);
}

QCoro::Task<> SettingsRepositoryImpl::saveKillSwitch(bool value)
{
    co_await m_storage.setBool(QLatin1String(killSwitchKey), value);
}
