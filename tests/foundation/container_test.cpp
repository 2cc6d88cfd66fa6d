#include "data/datasources/local/storage_datasource.h"
#include "presentation/providers/di/providers.h"
#include "presentation/providers/settings/settings_provider.h"

#include "test_support.h"

namespace {

TEST(ContainerTest, ProvidersAreCreatedOnFirstReadAndKept)
{
    QTemporaryDir dir;
    ProviderContainer container;
    container.setDataDirectory(dir.path());
    EXPECT_FALSE(container.has<SettingsNotifier>());
    SettingsNotifier &first = container.settingsProvider();
    EXPECT_TRUE(container.has<SettingsNotifier>());
    EXPECT_TRUE(container.has<StorageDataSource>()); // created as a dependency
    EXPECT_EQ(&first, &container.settingsProvider());
}

class MemoryStorage : public StorageDataSourceImpl
{
public:
    using StorageDataSourceImpl::StorageDataSourceImpl;
    static inline int created = 0;
    MemoryStorage(QString dir)
        : StorageDataSourceImpl(std::move(dir))
    {
        ++created;
    }
};

TEST(ContainerTest, OverridesReplaceWhatAProviderCreates)
{
    QTemporaryDir dir;
    await(StorageDataSourceImpl(dir.path()).setString(QStringLiteral("kelvo-locale"), QStringLiteral("en")));

    ProviderContainer container;
    container.overrideWith<StorageDataSource>(
        [path = dir.path()](ProviderContainer &) { return std::make_unique<MemoryStorage>(path); });
    SettingsNotifier &settings = container.settingsProvider();
    await(settings.loaded());
    EXPECT_EQ(MemoryStorage::created, 1);
    EXPECT_EQ(settings.state().locale, QStringLiteral("en"));
    EXPECT_EQ(container.localeProvider().state(), QStringLiteral("en"));
}

} // namespace
