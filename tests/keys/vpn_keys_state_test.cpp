/*
 * Exercises the holder of the VPN key list against a working repository and storage. Each notifier
 * is built over the fixture's storage and its first load is awaited. Tests then change keys
 * through it and compare the published state with the repository, the stored text, the log or the
 * requests the test service received. Keys added through the repository before a notifier exists
 * play the part of data left by an earlier run. The one-hour default timings keep periodic refresh
 * out of a test unless it passes timings of its own.
 */
#include "presentation/providers/di/providers.h"
#include "presentation/providers/vpn/vpn_keys_provider.h"

#include "keys_fixtures.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

namespace {

VpnKey keyWith(const QString &id, QList<VlessStatic> servers = {})
{
    VpnKey k;
    k.id = id;
    k.title = id;
    k.vlessStatics = std::move(servers);
    return k;
}

TEST(VpnKeysStateTest, CopyWithClearsTheErrorUnlessGivenAndDefaultKeyFallsBack)
{
    VpnKeysState s;
    EXPECT_TRUE(s.isEmpty());
    EXPECT_FALSE(s.defaultKey());
    s = s.copyWith({.keys = QList<VpnKey>{keyWith(QStringLiteral("a")), keyWith(QStringLiteral("b"))},
                    .error = QStringLiteral("boom"),
                    .defaultKeyId = QStringLiteral("b")});
    EXPECT_EQ(s.error, QStringLiteral("boom"));
    EXPECT_EQ(s.defaultKey()->id, QStringLiteral("b"));
    // The error is the one field that does not carry over: keys and defaultKeyId are not named
    // here either, yet both stay.
    const VpnKeysState loading = s.copyWith({.isLoading = true});
    EXPECT_FALSE(loading.error);
    EXPECT_TRUE(loading.isLoading);
    EXPECT_EQ(loading.keys, s.keys);
    EXPECT_EQ(loading.defaultKeyId, QStringLiteral("b"));
    // No key has the id "gone", so defaultKey() falls back to the first in the list, "a", and not
    // to the earlier choice "b".
    EXPECT_EQ(s.copyWith({.defaultKeyId = QStringLiteral("gone")}).defaultKey()->id, QStringLiteral("a"));
}

class VpnKeysNotifierTest : public KeysFixture
{
protected:
    // Timing is the initial delay, then the period. Awaiting loaded() matters: before it finishes
    // the state need not hold the stored keys yet.
    std::unique_ptr<VpnKeysNotifier> makeNotifier(VpnKeysNotifier::Timing timing = {1h, 1h})
    {
        auto n = std::make_unique<VpnKeysNotifier>(*repository, *storage, timing);
        await(n->loaded());
        return n;
    }
};

TEST_F(VpnKeysNotifierTest, DefaultKeyRulesAcrossARestart)
{
    auto keys = makeNotifier();
    // The links differ because a link that is already in the list is refused.
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(await(keys->addKey(vlessLink(i, QStringLiteral("K%1").arg(i)))));
    const QList<VpnKey> added = keys->state().keys;
    // Nothing has been chosen yet, so the first key counts as the default.
    EXPECT_EQ(keys->state().defaultKey(), added[0]);

    await(keys->setDefaultKey(added[2].id));
    EXPECT_EQ(keys->state().defaultKey(), added[2]);

    // The notifier works on the fixture's repository and storage, so it is destroyed before
    // resetClients. The new one can know the list and the chosen default only from what was
    // stored.
    keys.reset();
    resetClients();
    keys = makeNotifier();
    EXPECT_EQ(keys->state().keys, added);
    EXPECT_EQ(keys->state().defaultKey(), added[2]);

    // Deleting the default key drops the choice from the state and from storage, and the first
    // remaining key takes over.
    await(keys->deleteKey(added[2].id));
    EXPECT_EQ(keys->state().keys, added.mid(0, 2));
    EXPECT_FALSE(keys->state().defaultKeyId);
    EXPECT_EQ(keys->state().defaultKey(), added[0]);
    EXPECT_FALSE(await(storage->getString(QStringLiteral("default-key-id"))));

    // Deleting another key keeps the chosen default.
    await(keys->setDefaultKey(added[1].id));
    await(keys->deleteKey(added[0].id));
    EXPECT_EQ(keys->state().defaultKey(), added[1]);
    // added[1] is now the only key left and would be the fallback anyway, so it is the stored id
    // that shows the choice was kept.
    EXPECT_EQ(await(storage->getString(QStringLiteral("default-key-id"))), added[1].id);
}

TEST_F(VpnKeysNotifierTest, StoredDefaultNamingNoKeyIsIgnoredAtLoad)
{
    ASSERT_TRUE(await(repository->addKey(vlessLink(1, QStringLiteral("A")))));
    // Written past the notifier, under the name it reads at load.
    await(storage->setString(QStringLiteral("default-key-id"), QStringLiteral("missing")));
    const auto keys = makeNotifier();
    EXPECT_FALSE(keys->state().defaultKeyId);
    EXPECT_EQ(keys->state().defaultKey()->title, QStringLiteral("A"));
    EXPECT_FALSE(keys->state().isLoading);
}

TEST_F(VpnKeysNotifierTest, FailedAddSetsTheErrorAndTheNextChangeClearsIt)
{
    const auto keys = makeNotifier();
    const QString link = vlessLink(1, QStringLiteral("A"));
    ASSERT_TRUE(await(keys->addKey(link)));
    // Attached after the first add, so it counts only the changes made by the refused one.
    QSignalSpy changes(keys.get(), &StateNotifierBase::stateChanged);
    EXPECT_FALSE(await(keys->addKey(link)));
    EXPECT_EQ(keys->state().error, QStringLiteral("Ключ уже добавлен"));
    EXPECT_FALSE(keys->state().isLoading);
    EXPECT_EQ(changes.count(), 2); // loading, then the outcome
    EXPECT_EQ(keys->state().keys.size(), 1);

    VpnKey::Changes renamed;
    renamed.title = QStringLiteral("B");
    await(keys->updateKey(keys->state().keys[0].copyWith(renamed)));
    EXPECT_FALSE(keys->state().error);
    EXPECT_EQ(keys->state().keys[0].title, QStringLiteral("B"));
    // Read back through the repository, to show that the new title was stored and not just put in
    // the state.
    EXPECT_EQ(await(repository->getKeys())[0].title, QStringLiteral("B"));
}

TEST_F(VpnKeysNotifierTest, AddingAKeyWhileTheStoreCannotBeWrittenStopsTheSpinner)
{
    const auto keys = makeNotifier();
    ASSERT_TRUE(await(keys->addKey(vlessLink(1, QStringLiteral("A")))));
    // The store's own name taken by a folder: the rename into place cannot succeed.
    ASSERT_TRUE(QFile::remove(storage->filePath()));
    // mkpath cannot make a directory where a file of that name stands, so the file had to be
    // removed first.
    ASSERT_TRUE(QDir().mkpath(storage->filePath() + QStringLiteral("/blocked")));
    QSignalSpy changes(keys.get(), &StateNotifierBase::stateChanged);
    EXPECT_FALSE(await(keys->addKey(vlessLink(2, QStringLiteral("B")))));
    EXPECT_FALSE(keys->state().isLoading);
    EXPECT_EQ(keys->state().error, QStringLiteral("Неизвестная ошибка"));
    // The key that could not be stored is not left in the list.
    EXPECT_EQ(keys->state().keys.size(), 1);
    EXPECT_EQ(changes.count(), 2); // loading, then the outcome
    EXPECT_EQ(logged(QStringLiteral("Неожиданная ошибка при добавлении ключа")).size(), 1);
}

TEST_F(VpnKeysNotifierTest, UpdatePingsStoresHalfTheDelayInMemoryOnly)
{
    // Five links in one text become one key with five servers, tagged vless-out-0 to vless-out-4
    // by position.
    const QString body = vlessLink(1, QStringLiteral("A")) + QLatin1Char('\n') + vlessLink(2, QStringLiteral("B"))
                         + QLatin1Char('\n') + vlessLink(3, QStringLiteral("C")) + QLatin1Char('\n')
                         + vlessLink(4, QStringLiteral("D")) + QLatin1Char('\n') + vlessLink(5, QStringLiteral("E"));
    const auto keys = makeNotifier();
    ASSERT_TRUE(await(keys->addKey(body)));
    ASSERT_TRUE(await(keys->addKey(vlessLink(9, QStringLiteral("Other")))));
    // Taken after both adds, so a later write of the pings would show as a difference.
    const QString before = storedText();
    const VpnKey other = keys->state().keys[1];

    // Halving is whole-number division: 301 gives 150 and 1 gives 0. 99999999 is stored unhalved,
    // and 150000000 also ends as 99999999, not as its half. No server has the tag vless-out-9, so
    // that entry changes nothing, and vless-out-4 is not in the map and stays without a ping.
    keys->updatePings(keys->state().keys[0].id, {{QStringLiteral("vless-out-0"), 301},
                                                 {QStringLiteral("vless-out-1"), 99999999},
                                                 {QStringLiteral("vless-out-2"), 150000000},
                                                 {QStringLiteral("vless-out-3"), 1},
                                                 {QStringLiteral("vless-out-9"), 40}});
    QList<std::optional<int>> pings;
    for (const VlessStatic &s : keys->state().keys[0].vlessStatics)
        pings << s.ping;
    EXPECT_EQ(pings, (QList<std::optional<int>>{150, 99999999, 99999999, 0, std::nullopt}));
    keys->updatePings(keys->state().keys[0].id, {{QStringLiteral("vless-out-3"), 0}});
    EXPECT_EQ(keys->state().keys[0].vlessStatics[3].ping, 0);
    EXPECT_EQ(keys->state().keys[0].vlessStatics[0].ping, 150); // not in the map: kept
    EXPECT_EQ(keys->state().keys[1], other);
    EXPECT_EQ(storedText(), before);
}

TEST_F(VpnKeysNotifierTest, RefreshKeyReplacesTheKeyOrHandsBackTheFailure)
{
    setSubscription("r", {vlessLink(1, QStringLiteral("A"))});
    const auto keys = makeNotifier();
    ASSERT_TRUE(await(keys->addKey(service.httpUrl(a4, QStringLiteral("/sub/r")))));
    // The subscription grows after the key was added, so a second server can come only from the
    // refresh.
    setSubscription("r", {vlessLink(1, QStringLiteral("A")), vlessLink(2, QStringLiteral("B"))});
    // An empty result means success; a failure is returned to the caller.
    EXPECT_FALSE(await(keys->refreshKey(keys->state().keys[0])));
    EXPECT_EQ(keys->state().keys[0].vlessStatics.size(), 2);

    setSubscription("r", {}, false, true);
    const std::optional<Failure> failure = await(keys->refreshKey(keys->state().keys[0]));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), Failure::Kind::subscriptionExpired);
    // A failed refresh leaves the servers of the last good one in place.
    EXPECT_EQ(keys->state().keys[0].vlessStatics.size(), 2);
}

TEST_F(VpnKeysNotifierTest, RefreshStartLineShowsTheConfiguredPeriod)
{
    {
        // Timing{} takes the configured values instead of the fixture's hour. The block destroys
        // the notifier long before its 10 s delay runs out.
        const auto production = makeNotifier(VpnKeysNotifier::Timing{});
    }
    AppConfig::setEnvironment(AppEnvironment::development);
    {
        const auto development = makeNotifier(VpnKeysNotifier::Timing{});
    }
    EXPECT_EQ(logged(QStringLiteral("auto-refresh started")),
              (QStringList{
                  QStringLiteral(
                      "[INFO] [Keys] Subscription auto-refresh started: initialDelay=10s, period=3600s (isDev=false)"),
                  QStringLiteral(
                      "[INFO] [Keys] Subscription auto-refresh started: initialDelay=10s, period=300s (isDev=true)")}));
}

TEST_F(VpnKeysNotifierTest, TimersRefreshEverySubscriptionFirstAfterTheDelayThenEachPeriod)
{
    setSubscription("t1", {vlessLink(1, QStringLiteral("A"))});
    setSubscription("t2", {vlessLink(2, QStringLiteral("B"))}, false, true);
    ASSERT_TRUE(await(repository->addKey(service.httpUrl(a4, QStringLiteral("/sub/t1")))));
    // t2 has to answer with a server while its key is being added; it is switched to the expired
    // answer only afterwards.
    setSubscription("t2", {vlessLink(2, QStringLiteral("B"))});
    ASSERT_TRUE(await(repository->addKey(service.httpUrl(a4, QStringLiteral("/sub/t2")), QStringLiteral("Второй"))));
    ASSERT_TRUE(await(repository->addKey(vlessLink(3, QStringLiteral("single")))));
    setSubscription("t1", {vlessLink(1, QStringLiteral("A")), vlessLink(4, QStringLiteral("A2"))});
    setSubscription("t2", {}, false, true);
    // Drops the requests made by the adds, so the hits below come from refresh passes alone.
    service.clearRequests();

    const auto keys = makeNotifier({100ms, 250ms});
    QSignalSpy passes(keys.get(), &VpnKeysNotifier::refreshPassFinished);
    // Passes are due at about 100, 350 and 600 ms. The loop ends at the third, or when 3 s go by
    // without one.
    while (passes.count() < 3 && passes.wait(3000)) {
    }
    keys->dispose();
    ASSERT_GE(passes.count(), 3);
    EXPECT_GE(hits("/sub/t1").size(), 3);
    // Equal counts show that each pass asks for both subscriptions, although t2 fails every time.
    EXPECT_EQ(hits("/sub/t1").size(), hits("/sub/t2").size());
    EXPECT_EQ(keys->state().keys[0].vlessStatics.size(), 2);
    // The key made from a single link is not a subscription, so 2 of the 3 keys are counted.
    EXPECT_GE(logged(QStringLiteral("[INFO] [Keys] Refreshing 2 subscription(s)")).size(), 3);
    EXPECT_GE(
        logged(QStringLiteral("[WARN] [Keys] Subscription refresh failed for \"Второй\": Подписка не активна")).size(),
        3);

    const int seen = int(passes.count());
    // 600 ms spans more than two periods of 250 ms, so a timer still running would be noticed.
    EXPECT_FALSE(passes.wait(600)); // disposed: no more passes
    EXPECT_EQ(passes.count(), seen);
}

TEST_F(VpnKeysNotifierTest, OverlappingPassIsSkippedWithOneLine)
{
    setSubscription("slow", {vlessLink(1, QStringLiteral("A"))});
    ASSERT_TRUE(await(repository->addKey(service.httpUrl(a4, QStringLiteral("/sub/slow")))));
    // Added after the key, so only the refresh waits the 400 ms.
    service.addRule(
        {{"path", "/sub/slow"}, {"delay_ms", 400}, {"body", vlessLink(1, QStringLiteral("A")).toStdString()}});
    service.clearRequests();
    const auto keys = makeNotifier();

    auto first = keys->refreshAllSubscriptions(); // runs until the slow answer
    await(keys->refreshAllSubscriptions());       // comes while the first is in flight
    EXPECT_EQ(
        logged(QStringLiteral("still in flight")),
        QStringList{QStringLiteral("[INFO] [Keys] Previous subscription refresh still in flight, skipping tick")});
    // The first pass must finish before the counts are read; one hit then shows that the skipped
    // call sent no request.
    await(std::move(first));
    EXPECT_EQ(logged(QStringLiteral("Refreshing")).size(), 1);
    EXPECT_EQ(hits("/sub/slow").size(), 1);

    // The mark is cleared: the next pass runs.
    await(keys->refreshAllSubscriptions());
    EXPECT_EQ(logged(QStringLiteral("Refreshing")).size(), 2);
}

TEST_F(VpnKeysNotifierTest, PassWithoutSubscriptionsLogsNothing)
{
    ASSERT_TRUE(await(repository->addKey(vlessLink(1, QStringLiteral("A")))));
    const auto keys = makeNotifier();
    // Counted after the notifier is made, since its start writes a log line of its own.
    const int before = int(logLines().size());
    await(keys->refreshAllSubscriptions());
    EXPECT_EQ(int(logLines().size()), before);
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(VpnKeysNotifierTest, ContainerMakesOneHolderThatLoadsTheStore)
{
    ASSERT_TRUE(await(repository->addKey(vlessLink(1, QStringLiteral("A")))));
    ProviderContainer container;
    // Set before the first vpnKeysProvider() call, because the notifier made there loads from this
    // directory.
    container.setDataDirectory(dir.filePath(QStringLiteral("data")));
    VpnKeysNotifier &keys = container.vpnKeysProvider();
    EXPECT_EQ(&keys, &container.vpnKeysProvider());
    await(keys.loaded());
    ASSERT_EQ(keys.state().keys.size(), 1);
    EXPECT_EQ(keys.state().keys[0].title, QStringLiteral("A"));
    EXPECT_EQ(&container.vpnKeysRepositoryProvider(), &container.vpnKeysRepositoryProvider());
}

} // namespace
