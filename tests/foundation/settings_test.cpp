/*
 * Exercises how settings are loaded, defaulted, saved and published, using a real file store in a
 * temporary directory. Most tests stack a storage, a repository over it and a notifier over that;
 * the lambda given to the repository stands for the device language. Calls are coroutines, so each
 * goes through await before its result is checked. Waiting for loaded() comes before any state
 * check or setter, and one test swaps in a repository that throws.
 */
#include "data/datasources/local/storage_datasource.h"
#include "data/repositories/settings_repository_impl.h"
#include "presentation/providers/settings/settings_provider.h"

#include "test_support.h"

#include <QSignalSpy>

namespace {

class SettingsTest : public ::testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no store is opened on an
    // invalid path.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // GoogleTest builds a new fixture for each test, so tests never see each other's stores;
    // passes of a loop inside one test do share this directory.
    QTemporaryDir dir;
};

TEST_F(SettingsTest, FirstStartFollowsTheDeviceLanguage)
{
    for (const auto &[device, expected] :
         std::vector<std::pair<QString, QString>>{{QStringLiteral("en"), QStringLiteral("en")},
                                                  {QStringLiteral("ru"), QStringLiteral("ru")},
                                                  {QStringLiteral("de"), QStringLiteral("en")}}) {
        StorageDataSourceImpl storage(dir.path());
        SettingsRepositoryImpl repo(storage, [d = device] { return d; });
        const AppSettings s = await(repo.loadSettings());
        EXPECT_EQ(s.locale, expected) << device.toStdString();
        EXPECT_EQ(s.sortType, VlessSortType::byPing);
        EXPECT_EQ(s.connectMode, ConnectMode::vpn);
        EXPECT_FALSE(s.receiveBetaUpdates);
        EXPECT_TRUE(s.autoReconnect);
        EXPECT_FALSE(s.killSwitch);
        // Loading must not store the language it picked. The passes share one directory, so an
        // "en" saved by the first would beat the device's "ru" in the second.
        EXPECT_EQ(await(storage.getString(QStringLiteral("kelvo-locale"))), std::nullopt);
    }
}

TEST_F(SettingsTest, StoredValuesWinAndUnknownNamesFallBack)
{
    struct Case {
        const char *connectMode;
        ConnectMode expectedMode;
        const char *sortType;
        VlessSortType expectedSort;
    };
    // Names match by exact case: "proxy" is accepted, while "Proxy" and the empty string both fall
    // back to vpn.
    const Case cases[] = {
        {"proxy", ConnectMode::proxy, "byAlphabet", VlessSortType::byAlphabet},
        {"Proxy", ConnectMode::vpn, "ByAlphabet", VlessSortType::byPing},
        {"", ConnectMode::vpn, "nonsense", VlessSortType::byPing},
    };
    for (const Case &c : cases) {
        StorageDataSourceImpl storage(dir.path());
        // Differs from the device's "en" below, so reading "ru" proves that the stored value wins.
        await(storage.setString(QStringLiteral("kelvo-locale"), QStringLiteral("ru")));
        await(storage.setString(QStringLiteral("Connecting-mode"), QString::fromUtf8(c.connectMode)));
        await(storage.setString(QStringLiteral("Vless-sorting-type"), QString::fromUtf8(c.sortType)));
        SettingsRepositoryImpl repo(storage, [] { return QStringLiteral("en"); });
        const AppSettings s = await(repo.loadSettings());
        EXPECT_EQ(s.locale, QStringLiteral("ru"));
        EXPECT_EQ(s.connectMode, c.expectedMode) << c.connectMode;
        EXPECT_EQ(s.sortType, c.expectedSort) << c.sortType;
    }
}

TEST_F(SettingsTest, NotifierLoadsThenSavesEachFieldAcrossRestarts)
{
    {
        StorageDataSourceImpl storage(dir.path());
        SettingsRepositoryImpl repo(storage, [] { return QStringLiteral("en"); });
        SettingsNotifier notifier(repo);
        await(notifier.loaded());
        EXPECT_EQ(notifier.state().locale, QStringLiteral("en"));
        // Attached after loading, so only the setters' signals are counted. Each of the six calls
        // passes a value unlike the loaded one, giving six signals.
        QSignalSpy spy(&notifier, &StateNotifierBase::stateChanged);
        await(notifier.setSortType(VlessSortType::byAlphabet));
        await(notifier.setConnectMode(ConnectMode::proxy));
        await(notifier.setReceiveBetaUpdates(true));
        await(notifier.setLocale(QStringLiteral("ru")));
        await(notifier.setAutoReconnect(false));
        await(notifier.setKillSwitch(true));
        EXPECT_EQ(spy.count(), 6);
        EXPECT_EQ(await(storage.getBool(QStringLiteral("auto-reconnect"))), std::optional<bool>(false));
        EXPECT_EQ(await(storage.getBool(QStringLiteral("kill-switch"))), std::optional<bool>(true));
    }
    // The first set of objects is gone by now, so these values can only come from disk; the device
    // still says "en", yet "ru" is expected.
    StorageDataSourceImpl storage(dir.path());
    SettingsRepositoryImpl repo(storage, [] { return QStringLiteral("en"); });
    SettingsNotifier notifier(repo);
    await(notifier.loaded());
    EXPECT_EQ(notifier.state(),
              (AppSettings{QStringLiteral("ru"), VlessSortType::byAlphabet, ConnectMode::proxy, true, false, true}));
    // toString adds the type name, unlike the bare "proxy" that is read from the store.
    EXPECT_EQ(toString(notifier.state().connectMode), QStringLiteral("ConnectMode.proxy"));
    EXPECT_EQ(toString(notifier.state().sortType), QStringLiteral("VlessSortType.byAlphabet"));
}

// A repository whose store fails: load keeps the initial values, a failed save keeps the state.
class BrokenRepository : public SettingsRepository
{
public:
    QCoro::Task<AppSettings> loadSettings() override
    {
        throw StorageError("unreadable");
        // Never reached, but a co_return makes this a coroutine: the exception travels in the task
        // and surfaces when it is awaited, not at the call.
        co_return AppSettings{};
    }
    QCoro::Task<> saveLocale(QString) override
    {
        throw StorageError("disk full");
        co_return;
    }
    QCoro::Task<> saveSortType(VlessSortType) override { co_return; }
    QCoro::Task<> saveConnectMode(ConnectMode) override { co_return; }
    QCoro::Task<> saveReceiveBetaUpdates(bool) override { co_return; }
    QCoro::Task<> saveAutoReconnect(bool) override { co_return; }
    QCoro::Task<> saveKillSwitch(bool) override { co_return; }
};

TEST_F(SettingsTest, FailuresKeepTheStateAndReachTheCaller)
{
    BrokenRepository repo;
    SettingsNotifier notifier(repo);
    // Finishes normally although loadSettings throws; only a failed save reaches the caller.
    await(notifier.loaded());
    EXPECT_EQ(notifier.state(), AppSettings{});
    EXPECT_THROW(await(notifier.setLocale(QStringLiteral("en"))), StorageError);
    EXPECT_EQ(notifier.state().locale, QStringLiteral("ru"));
}

TEST_F(SettingsTest, LocaleNotifierChangesOnlyWithTheLocale)
{
    StorageDataSourceImpl storage(dir.path());
    SettingsRepositoryImpl repo(storage, [] { return QStringLiteral("ru"); });
    SettingsNotifier settings(repo);
    await(settings.loaded());
    // Created once loading is done, so it starts from "ru" and the later switch to "en" is a real
    // change.
    LocaleNotifier locale(settings);
    QSignalSpy spy(&locale, &StateNotifierBase::stateChanged);
    await(settings.setSortType(VlessSortType::byAlphabet));
    EXPECT_EQ(spy.count(), 0);
    await(settings.setLocale(QStringLiteral("en")));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(locale.state(), QStringLiteral("en"));
}

} // namespace
