#include "connection_fixture.h"

namespace {

const QString tag1 = u("vless-out-1"), tag2 = u("vless-out-2"), tag3 = u("vless-out-3"), tag4 = u("vless-out-4"),
              tag5 = u("vless-out-5");
constexpr qint64 down = 99999999;

class LocationTest : public ControllerTest
{
protected:
    // Connects `key` with a short measurement period and waits for the cycle run at "CONNECTED".
    void connectWithCycles(const VpnKey &key)
    {
        start({key}, {1h, 300ms, 20ms});
        await(controller->connect(key));
        ASSERT_EQ(st().status, VpnConnectionStatus::connected);
    }
    // Reports `delays` from now on and waits for a whole cycle that saw them.
    void cycle(QHash<QString, qint64> delays)
    {
        xray->delays = std::move(delays);
        QSignalSpy cycles(controller.get(), &ConnectionNotifier::pingCycleFinished);
        // The first completion may belong to a cycle that fetched before the new delays were set.
        while (cycles.count() < 2)
            ASSERT_TRUE(cycles.wait(3000));
    }
};

TEST_F(LocationTest, WhitelistFallbackFollowsTheOrdinaryServers)
{
    const VpnKey key =
        keyWith({server(1, u("🇩🇪 Germany")), server(2, u("🇳🇱 Netherlands")), server(3, u("🇫🇮 Finland [белые списки]")),
                 server(4, u("🇪🇪 Estonia [белые списки]")), server(5, u("🇷🇺 Russia"))});
    connectWithCycles(key);
    await(controller->resetLocationToAuto());
    EXPECT_EQ(xray->acceptedTargets, QStringList{QString()});
    xray->overrides.clear();

    struct Step {
        const char *name;
        QHash<QString, qint64> delays;
        int refuse;
        QString fallback;     // the tag in force afterwards
        QStringList attempts; // overrides sent during the step
    };
    const Step steps[] = {
        {"nothing measured", {}, 0, {}, {}},
        {"ordinary down: fastest whitelist forced, excluded server ignored",
         {{tag1, down}, {tag2, down}, {tag3, 300}, {tag4, 100}, {tag5, 10}},
         0,
         tag4,
         {tag4}},
        {"a better whitelist server becomes first",
         {{tag1, down}, {tag2, down}, {tag3, 300}, {tag4, down}},
         0,
         tag3,
         {tag3}},
        {"no whitelist server reachable: the one in force stays",
         {{tag1, down}, {tag2, down}, {tag3, down}, {tag4, down}},
         0,
         tag3,
         {}},
        {"99999998 is reachable: released",
         {{tag1, 99999998}, {tag2, down}, {tag3, 300}, {tag4, down}},
         0,
         {},
         {QString()}},
        {"refused force is tried again",
         {{tag1, down}, {tag2, down}, {tag3, 300}, {tag4, down}},
         1,
         tag3,
         {tag3, tag3}},
        {"refused release is tried again",
         {{tag1, down}, {tag2, 120}, {tag3, 300}, {tag4, down}},
         1,
         {},
         {QString(), QString()}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        xray->overrides.clear();
        xray->refuseOverrides = step.refuse;
        cycle(step.delays);
        if (step.refuse)
            cycle(step.delays); // the retry
        // Later cycles of the same delays must not send anything more.
        cycle(step.delays);
        EXPECT_EQ(controller->whitelistFallbackTag(), step.fallback);
        // The screens see the forced server through the state.
        EXPECT_EQ(st().fallbackLocation ? st().fallbackLocation->tag : QString(), step.fallback);
        EXPECT_EQ(xray->overrides, step.attempts);
        // The keys state keeps half the delay; the unreachable mark stays as it is.
        if (step.delays.contains(tag1))
            EXPECT_EQ(pings()[tag1], std::optional<int>(step.delays[tag1] == down ? down : step.delays[tag1] / 2));
    }
    EXPECT_TRUE(log().contains(u("[INFO] [Connection] Автолокация: все обычные серверы недоступны — переключаюсь на "
                                 "whitelist «🇪🇪 Estonia [белые списки]»")))
        << log().toStdString();
    EXPECT_TRUE(
        log().contains(u("[INFO] [Connection] Автолокация: обычные серверы снова доступны — возврат к leastPing")));
    EXPECT_TRUE(log().contains(u("[WARN] [Connection] Failed to override balancer (fallback): balancer not found")));

    // A manual choice replaces the fallback; the end of the connection forgets it.
    const QHash<QString, qint64> allDown{{tag1, down}, {tag2, down}, {tag3, 300}, {tag4, down}};
    cycle(allDown);
    ASSERT_EQ(controller->whitelistFallbackTag(), tag3);
    ASSERT_TRUE(st().fallbackLocation);
    EXPECT_EQ(st().fallbackLocation->title, u("🇫🇮 Finland [белые списки]"));
    await(controller->changeLocation(key.vlessStatics[0]));
    EXPECT_FALSE(st().fallbackLocation);
    cycle(allDown);
    EXPECT_EQ(controller->whitelistFallbackTag(), QString());
    EXPECT_FALSE(st().fallbackLocation);
    await(controller->resetLocationToAuto());
    cycle(allDown);
    ASSERT_EQ(st().fallbackLocation ? st().fallbackLocation->tag : QString(), tag3);
    service.publish({{u("status"), u("DISCONNECTED")}});
    EXPECT_EQ(controller->whitelistFallbackTag(), QString());
    EXPECT_FALSE(st().fallbackLocation);
}

TEST_F(LocationTest, KeyWithoutWhitelistServersIsNeverForced)
{
    connectWithCycles(keyWith({server(1, u("🇩🇪 Germany")), server(2, u("🇳🇱 Netherlands"))}));
    await(controller->resetLocationToAuto());
    xray->overrides.clear();
    cycle({{tag1, down}, {tag2, down}});
    EXPECT_EQ(controller->whitelistFallbackTag(), QString());
    EXPECT_TRUE(xray->overrides.isEmpty());
    EXPECT_EQ(pings()[tag2], std::optional<int>(down));
}

// A subscription refresh while connected replaces the key's servers in the keys state; xray still runs
// the old list, so delays and choices go by link.
TEST_F(LocationTest, DelaysAndChoicesGoThroughTheRunningServersAfterARefresh)
{
    const VlessStatic a = server(1, u("A"), u("vless://a")), b = server(2, u("B"), u("vless://b"));
    connectWithCycles(keyWith({a, b}));
    const VlessStatic c = server(1, u("C"), u("vless://c"));
    const VlessStatic a2 = server(2, u("A"), u("vless://a")), b2 = server(3, u("B"), u("vless://b"));
    await(keysState->updateKey(keyWith({c, a2, b2})));

    cycle({{tag1, 100}, {tag2, 300}});
    EXPECT_EQ(pings()[tag1], std::nullopt); // C is not running
    EXPECT_EQ(pings()[tag2], std::optional<int>(50));
    EXPECT_EQ(pings()[tag3], std::optional<int>(150));

    xray->overrides.clear();
    await(controller->changeLocation(a2));
    EXPECT_EQ(xray->overrides, QStringList{tag1});
    EXPECT_EQ(st().currentLocation, a2);
    EXPECT_EQ(st().error, std::nullopt);

    await(controller->changeLocation(c));
    EXPECT_EQ(xray->overrides, QStringList{tag1}); // nothing else forced in its place
    EXPECT_EQ(st().currentLocation, a2);           // the bar keeps naming the server that carries
    EXPECT_EQ(st().error, ConnectionError{ConnectionError::Kind::serverNotRunning});

    // Stored servers carry no pings: a restart must start with nothing measured.
    for (const VlessStatic &s : repository.keys[0].vlessStatics)
        EXPECT_EQ(s.ping, std::nullopt) << s.tag.toStdString();
}

TEST_F(LocationTest, ManualChoiceNotInTheKeyAsksForAReconnectAtConnect)
{
    VpnKey key = keyWith({server(1, u("A"))});
    key.currentVlessStatic = server(7, u("Gone"));
    connectWithCycles(key);
    EXPECT_TRUE(xray->overrides.isEmpty());
    EXPECT_EQ(st().error, ConnectionError{ConnectionError::Kind::serverNotRunning});
}

TEST_F(LocationTest, FailedForceOfTheManualChoiceAtConnectIsShown)
{
    VpnKey key = keyWith({server(1, u("A")), server(2, u("B"))});
    key.currentVlessStatic = key.vlessStatics[1];
    start({key}, {1h, 300ms, 1h});
    xray->refuseOverrides = 1;
    await(controller->connect(key));
    EXPECT_EQ(xray->overrides, QStringList{tag2});
    EXPECT_EQ(st().error, ConnectionError::failure(u("balancer not found")));
}

// xray's API may not answer yet when "CONNECTED" arrives: the choice waits for the first cycle that
// reaches it, and a refusal is shown once and tried again.
TEST_F(LocationTest, ManualChoiceIsForcedByTheFirstCycleThatReachesXray)
{
    VpnKey key = keyWith({server(1, u("A")), server(2, u("B"))});
    key.currentVlessStatic = key.vlessStatics[1];
    start({key}, {1h, 300ms, 20ms});
    xray->failFetch = true;
    await(controller->connect(key));
    EXPECT_TRUE(xray->overrides.isEmpty());
    xray->refuseOverrides = 1;
    xray->failFetch = false;
    cycle({{tag1, 80}, {tag2, 90}});
    EXPECT_EQ(xray->overrides, (QStringList{tag2, tag2}));
    EXPECT_EQ(xray->acceptedTargets, QStringList{tag2});
    EXPECT_EQ(st().error, ConnectionError::failure(u("balancer not found")));
    controller->clearError();
    cycle({{tag1, 80}, {tag2, 90}});
    EXPECT_EQ(xray->overrides.size(), 2); // forced once, not every cycle
    EXPECT_EQ(st().error, std::nullopt);
}

TEST_F(LocationTest, ChoosingAndReleasingAServer)
{
    const VpnKey key = keyWith({server(1, u("A")), server(2, u("B"))});
    const VlessStatic b = key.vlessStatics[1];
    start({key});

    // Before any connection there is no key to apply the choice to.
    await(controller->changeLocation(b));
    EXPECT_EQ(st(), VpnConnectionState{});
    EXPECT_EQ(service.locationChanges, 0);

    await(controller->connect(key));
    xray->overrides.clear();
    await(controller->changeLocation(b));
    EXPECT_EQ(xray->overrides, QStringList{tag2});
    EXPECT_EQ(service.locationChanges, 1);

    // A refused force is shown, and the open connections are dropped all the same.
    xray->refuseOverrides = 1;
    service.changeLocationError = "clash API down";
    await(controller->changeLocation(key.vlessStatics[0]));
    EXPECT_EQ(st().error, ConnectionError::failure(u("balancer not found")));
    EXPECT_EQ(service.locationChanges, 2);
    EXPECT_TRUE(log().contains(u("[WARN] [Connection] Failed to override balancer target: balancer not found")));
    EXPECT_TRUE(log().contains(u("[WARN] [Connection] vpnService.changeLocation failed: clash API down")));
    controller->clearError();

    await(controller->resetLocationToAuto());
    EXPECT_EQ(st().currentLocation, std::nullopt);
    EXPECT_EQ(xray->overrides.last(), QString());
    EXPECT_EQ(st().error, std::nullopt);

    // A refused release is no longer silent while the screen shows automatic choice.
    xray->refuseOverrides = 1;
    await(controller->resetLocationToAuto());
    EXPECT_EQ(st().error, ConnectionError::failure(u("balancer not found")));
    EXPECT_TRUE(log().contains(u("[WARN] [Connection] Failed to reset balancer override: balancer not found")));
    controller->clearError();

    // A program died: the key stays, the choice is only recorded (the service is told, nothing forced).
    service.changeLocationError = nullptr;
    service.publish({{u("status"), u("DISCONNECTED")}});
    const int overridesBefore = int(xray->overrides.size());
    await(controller->changeLocation(b));
    EXPECT_EQ(st().currentLocation, b);
    EXPECT_EQ(service.locationChanges, 3);
    await(controller->resetLocationToAuto());
    EXPECT_EQ(st().currentLocation, std::nullopt);
    EXPECT_EQ(xray->overrides.size(), overridesBefore);

    // After the user's disconnect nothing is recorded.
    await(controller->disconnect());
    await(controller->changeLocation(b));
    EXPECT_EQ(st(), VpnConnectionState{});
}

TEST_F(LocationTest, CycleFinishingAfterTheConnectionEndedChangesNothing)
{
    const VpnKey key = keyWith({server(1, u("🇩🇪 Germany")), server(2, u("🇫🇮 Finland [белые списки]"))});
    start({key}, {1h, 300ms, 1h});
    xray->delays = {{tag1, down}, {tag2, 100}};
    xray->fetchGate.closed = true;
    await(controller->connect(key)); // the cycle of "CONNECTED" now waits for its answer
    ASSERT_EQ(xray->fetches, 1);
    await(controller->resetLocationToAuto());
    service.publish({{u("status"), u("DISCONNECTED")}});
    QSignalSpy cycles(controller.get(), &ConnectionNotifier::pingCycleFinished);
    xray->overrides.clear();
    xray->fetchGate.open();
    EXPECT_FALSE(cycles.wait(200));
    EXPECT_EQ(pings()[tag1], std::nullopt);
    EXPECT_EQ(pings()[tag2], std::nullopt);
    EXPECT_TRUE(xray->overrides.isEmpty());
    EXPECT_EQ(controller->whitelistFallbackTag(), QString());
}

TEST_F(LocationTest, FailedFetchIsLoggedAndTheNextCycleTriesAgain)
{
    connectWithCycles(keyWith({server(1, u("A"))}));
    xray->failFetch = true;
    cycle({{tag1, 80}});
    EXPECT_EQ(pings()[tag1], std::nullopt);
    EXPECT_TRUE(log().contains(u("[WARN] [Connection] Failed to fetch observatory delays: connection refused")));
    xray->failFetch = false;
    cycle({{tag1, 80}});
    EXPECT_EQ(pings()[tag1], std::optional<int>(40));
}

} // namespace
