#include "presentation/providers/di/providers.h"

#include "data/datasources/local/storage_datasource.h"
#include "data/repositories/settings_repository_impl.h"
#include "presentation/providers/settings/settings_provider.h"

ProviderContainer::ProviderContainer(QObject *parent)
    : QObject(parent)
{
}

ProviderContainer::~ProviderContainer()
{
    while (!m_owned.empty())
        m_owned.pop_back();
}

QCoro::Task<PlatformConfig> ProviderContainer::platformConfigProvider()
{
    if (!m_platformConfig)
        m_platformConfig = co_await PlatformConfig::detect();
    co_return *m_platformConfig;
}

StorageDataSource &ProviderContainer::storageProvider()
{
    return read<StorageDataSource>([this] { return std::make_unique<StorageDataSourceImpl>(m_dataDirectory); });
}

SettingsRepository &ProviderContainer::settingsRepositoryProvider()
{
    return read<SettingsRepository>([this] { return std::make_unique<SettingsRepositoryImpl>(storageProvider()); });
}

SettingsNotifier &ProviderContainer::settingsProvider()
{
    return read<SettingsNotifier>([this] { return std::make_unique<SettingsNotifier>(settingsRepositoryProvider()); });
}

LocaleNotifier &ProviderContainer::localeProvider()
{
    return read<LocaleNotifier>([this] { return std::make_unique<LocaleNotifier>(settingsProvider()); });
}
