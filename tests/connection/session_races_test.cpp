// Races between a connection's sessions and the user's calls: work of an ended session, a pick made while
// an override is in flight, a stop that finishes after a newer connect.

#include "connection_fixture.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {

const QString whitelistTitle = u("🇫🇮 Finland [белые списки]");
constexpr qint64 down = 99999999;

// Waits for `n` finished measurement cycles.
bool cycles(ConnectionNotifier &c, int n)
{
    QSignalSpy spy(&c, &ConnectionNotifier::pingCycleFinished);
    while (spy.count() < n)
        if (!spy.wait(3000))
            return false;
    return true;
}

TEST_F(ControllerTest, AConnectEndsTheMeasurementsOfTheSessionItReplaces)
{
    const VpnKey key = keyWith({server(1, u("Germany")), server(2, u("Netherlands"))});
    start({key}, {1h, 300ms, 20ms});
    await(controller->connect(key));
    ASSERT_TRUE(cycles(*controller, 2));

    struct Case {
        const char *name;
        const char *error; // the new connect fails with it
    };
    for (const Case &c : {Case{"refresh while connected, held", nullptr}, Case{"failed connect", "no ports"}}) {
        SCOPED_TRACE(c.name);
        service.connectGate.closed = true;
        service.connectError = c.error;
        xray->failFetch = true; // the old xray is going away
        auto connecting = controller->connect(key);
        const int fetches = xray->fetches;
        // Ten periods: a timer left running would have measured the old session several times.
        QTest::qWait(200);
        EXPECT_EQ(xray->fetches, fetches);
        xray->failFetch = c.error != nullptr; // a new session's xray answers
        service.connectGate.open();
        await(std::move(connecting));
        if (c.error) {
            EXPECT_EQ(st().status, VpnConnectionStatus::disconnected);
            QTest::qWait(200);
            EXPECT_EQ(xray->fetches, fetches);
        } else {
            ASSERT_TRUE(cycles(*controller, 1));
        }
    }
    EXPECT_FALSE(log().contains(u("Failed to fetch observatory delays"))) << log().toStdString();
}

TEST_F(ControllerTest, AUsersPickWinsOverAFallbackOverrideInFlight)
{
    const VlessStatic ordinary = server(1, u("Germany")), other = server(2, u("Netherlands")),
                      whitelist = server(3, whitelistTitle);
    const VpnKey key = keyWith({ordinary, other, whitelist});
    start({key}, {1h, 300ms, 20ms});
    await(controller->connect(key));
    await(controller->resetLocationToAuto());
    xray->acceptedTargets.clear();

    // Every ordinary server down: the next cycle forces the whitelist server, and that call is held.
    xray->overrideGate.closed = true;
    xray->delays = {{ordinary.tag, down}, {other.tag, down}, {whitelist.tag, 80}};
    ASSERT_TRUE(QTest::qWaitFor([&] { return xray->overrides.contains(whitelist.tag); }, 3000));
    xray->overrideGate.closed = false; // only the fallback's call is held
    auto pick = controller->changeLocation(other);
    xray->overrideGate.open();
    await(std::move(pick));

    // xray ends on the pick, and nothing remembers the whitelist server as forced.
    EXPECT_EQ(xray->acceptedTargets, QStringList({whitelist.tag, other.tag}));
    EXPECT_EQ(st().currentLocation, other);
    EXPECT_EQ(st().fallbackLocation, std::nullopt);
    EXPECT_TRUE(controller->whitelistFallbackTag().isEmpty());
    ASSERT_TRUE(cycles(*controller, 2));
    EXPECT_EQ(xray->acceptedTargets.last(), other.tag);
    EXPECT_EQ(st().fallbackLocation, std::nullopt);
}

TEST_F(ControllerTest, TheChoiceForcedOnceConnectedIsTheOneCurrentThen)
{
    const VlessStatic a = server(1, u("Germany")), b = server(2, u("Netherlands"));
    VpnKey key = keyWith({a, b});
    key.currentVlessStatic = a;
    struct Case {
        const char *name;
        std::function<QCoro::Task<>(ConnectionNotifier &)> whileConnecting;
        QStringList forced;
        std::optional<VlessStatic> shown;
    };
    const std::vector<Case> cases = {
        {"nothing changed", [](ConnectionNotifier &) -> QCoro::Task<> { co_return; }, {a.tag}, a},
        {"another pick", [b](ConnectionNotifier &c) { return c.changeLocation(b); }, {b.tag}, b},
        {"back to automatic", [](ConnectionNotifier &c) { return c.resetLocationToAuto(); }, {}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.reset();
        start({key}, {1h, 300ms, 20ms});
        service.connectGate.closed = true;
        auto connecting = controller->connect(key);
        await(c.whileConnecting(*controller));
        service.connectGate.open();
        await(std::move(connecting));
        ASSERT_TRUE(cycles(*controller, 2));
        EXPECT_EQ(xray->acceptedTargets, c.forced);
        EXPECT_EQ(st().currentLocation, c.shown);
    }
}

TEST_F(ControllerTest, TheShownLocationChangesOnlyWhenXrayTookIt)
{
    const VlessStatic a = server(1, u("Germany")), b = server(2, u("Netherlands")), c = server(3, u("Finland"));
    const VpnKey key = keyWith({a, b});
    start({key});
    await(controller->connect(key));
    ASSERT_EQ(st().currentLocation, a);

    // Not in the running configuration: nothing is forced and the bar keeps the server that carries.
    await(controller->changeLocation(c));
    EXPECT_EQ(st().currentLocation, a);
    EXPECT_EQ(st().error, ConnectionError{ConnectionError::Kind::serverNotRunning});
    EXPECT_TRUE(xray->overrides.isEmpty());

    // Refused: the error is shown, the connections are dropped all the same, the bar stays.
    controller->clearError();
    xray->refuseOverrides = 1;
    const int drops = service.locationChanges;
    await(controller->changeLocation(b));
    EXPECT_EQ(st().currentLocation, a);
    EXPECT_EQ(st().error, ConnectionError::failure(u("balancer not found")));
    EXPECT_EQ(service.locationChanges, drops + 1);

    // While xray has not answered yet, the bar still names the old server.
    controller->clearError();
    xray->overrideGate.closed = true;
    auto pick = controller->changeLocation(b);
    EXPECT_EQ(st().currentLocation, a);
    xray->overrideGate.open();
    await(std::move(pick));
    EXPECT_EQ(st().currentLocation, b);
    EXPECT_EQ(st().error, std::nullopt);
}

TEST_F(ControllerTest, AStopThatEndsAfterANewerConnectLeavesItsState)
{
    const VpnKey key = keyWith({server(1, u("Germany"))});
    start({key});
    await(controller->connect(key));
    service.afterDisconnectGate.closed = true;
    auto stopping = controller->disconnect();
    ASSERT_EQ(st().status, VpnConnectionStatus::disconnected); // "DISCONNECTED" arrived, the stop goes on
    await(controller->connect(key));
    ASSERT_EQ(st().status, VpnConnectionStatus::connected);
    service.afterDisconnectGate.open();
    await(std::move(stopping));
    EXPECT_EQ(st().status, VpnConnectionStatus::connected);
    EXPECT_EQ(st().currentKey, key);
    EXPECT_EQ(st().apiPort, std::optional<int>(13000));
}

} // namespace
