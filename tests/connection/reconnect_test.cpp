// Reconnecting by itself: after a program ended, after three failed checks, after the network came back
// or the computer woke; with the back-off driven by the test's clock.

#include "connection_fixture.h"

#include "data/repositories/settings_repository_impl.h"
#include "platform/system_events.h"
#include "presentation/providers/settings/settings_provider.h"

#include <QTest>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Builds the event of a program that ended by itself. The "error" entry is what sets it apart from
// a stop the user asked for, which comes as a bare "DISCONNECTED" and must not start a reconnect.
QVariantMap died(const char *error, bool adapterKept = false)
{
    QVariantMap event{{u("status"), u("DISCONNECTED")}, {u("error"), u(error)}};
    // Inserted only when true: publish() of the recording service reads a missing entry as false,
    // and with true it marks the adapter as held, which adapterHeld() then reports.
    if (adapterKept)
        event.insert(u("adapterKept"), true);
    return event;
}

class ReconnectTest : public ControllerTest
{
protected:
    // The key carries a manual choice, the second server, so a connection has to force
    // "vless-out-2" and the tests can tell whether a reconnect kept the location.
    void SetUp() override
    {
        ControllerTest::SetUp();
        VpnKey k = keyWith({a, b});
        k.currentVlessStatic = b;
        key = k;
    }
    // The user's settings, stored and followed by the controller.
    void settle(bool autoReconnect, bool killSwitch)
    {
        // Needs start() to have run, because the storage used here and the controller used below
        // are created there.
        settingsRepository = std::make_unique<SettingsRepositoryImpl>(*storage, [] { return u("en"); });
        settings = std::make_unique<SettingsNotifier>(*settingsRepository);
        await(settings->loaded());
        await(settings->setAutoReconnect(autoReconnect));
        await(settings->setKillSwitch(killSwitch));
        // Followed only once both values are stored, so the controller begins with the settings
        // the test asked for; changes made later reach it through the same notifier.
        controller->followSettings(*settings);
    }
    std::vector<ConnectionNotifier::Notice> notices;
    // Call it after each start(), which builds a new controller; a connection made to the previous
    // one is gone with it.
    void listen()
    {
        QObject::connect(controller.get(), &ConnectionNotifier::notice,
                         [this](ConnectionNotifier::Notice n) { notices.push_back(n); });
    }

    const VlessStatic a = server(1, u("Germany")), b = server(2, u("Netherlands"));
    VpnKey key;
    // Declared before the notifier built on it, so it is destroyed after it. The controller
    // following the settings is gone earlier still, as TearDown() resets it before any member is
    // destroyed.
    std::unique_ptr<SettingsRepositoryImpl> settingsRepository;
    std::unique_ptr<SettingsNotifier> settings;
};

TEST_F(ReconnectTest, AProgramThatEndsIsReconnectedWithTheSameKeyAndLocation)
{
    start({key}, {1h, 300ms, 20ms});
    listen();
    await(controller->connect(key));
    // The choice reaches xray through the event loop. Waiting for it here fixes the count at one,
    // so the same tag twice at the end can only mean that the new connection forced it again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return xray->acceptedTargets == QStringList{b.tag}; }, 3000));

    // The signal is delivered within this call, so the state, the recorded wait and the notice can
    // be checked at once, without running the event loop.
    service.publish(died("xray error: exit status 1"));
    EXPECT_EQ(st().status, VpnConnectionStatus::disconnected);
    EXPECT_EQ(st().drop, VpnConnectionDrop::programExited);
    EXPECT_EQ(st().reconnectAttempt, 1);
    EXPECT_EQ(clock->waits, std::vector<milliseconds>{seconds(1)});
    EXPECT_EQ(notices, std::vector{ConnectionNotifier::Notice::dropped});

    // Stands for the second having passed. The clock forgets its callback before running it, so a
    // wait started by the attempt itself would show as pending.
    clock->fire();
    ASSERT_TRUE(QTest::qWaitFor([&] { return st().status == VpnConnectionStatus::connected; }, 3000));
    ASSERT_EQ(service.connects.size(), 2u);
    EXPECT_EQ(service.connects[1].key, key);
    EXPECT_EQ(st().currentLocation, b);
    EXPECT_EQ(st().reconnectAttempt, 0);
    EXPECT_EQ(st().drop, VpnConnectionDrop::none);
    EXPECT_FALSE(clock->pending());
    EXPECT_EQ(notices, (std::vector{ConnectionNotifier::Notice::dropped, ConnectionNotifier::Notice::restored}));
    // The manual choice is forced again on the new xray.
    ASSERT_TRUE(QTest::qWaitFor([&] { return xray->acceptedTargets == QStringList({b.tag, b.tag}); }, 3000));

    // What support reads: the key's id and the steps, never the link.
    const QString text = log();
    // Only the fixed parts of the lines are looked for; the time taken to connect differs from run
    // to run and is left out.
    for (const char *line :
         {"[INFO] [Connection] Подключение: ключ key-1, локация «Netherlands»", "[INFO] [Connection] Подключено за ",
          "[WARN] [Connection] Соединение прервано: xray error",
          "[INFO] [Connection] Переподключение: попытка 1 через 1 с", "(переподключение, попытка 1)",
          "(восстановлено, попытка 1)"})
        EXPECT_TRUE(text.contains(u(line))) << line << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(b.staticLink));
}

TEST_F(ReconnectTest, FailedAttemptsWaitLongerUntilTenMinutesThenGiveUp)
{
    start({key});
    listen();
    await(controller->connect(key));
    service.publish(died("sing-box error: exit status 1"));
    // The same kind of event as in the test above, but with an error that starts with "sing-box"
    // instead of "xray", is classed as a lost adapter.
    EXPECT_EQ(st().drop, VpnConnectionDrop::adapterLost);
    // Set after the user's own connect has succeeded, so only the reconnect attempts fail.
    service.connectError = "Не удалось запустить xray: exit status 1";
    // Each turn ends one wait, lets the attempt fail and stops when the next wait is set: the drop
    // gives the first wait and four failures give four more.
    for (int i = 0; i < 4; ++i) {
        clock->fire();
        ASSERT_TRUE(QTest::qWaitFor([&] { return clock->pending(); }, 3000));
    }
    // Five ends in a row (the drop and four attempts).
    EXPECT_EQ(clock->waits, (std::vector<milliseconds>{seconds(1), seconds(2), seconds(5), seconds(10), seconds(30)}));
    EXPECT_EQ(st().reconnectAttempt, 5);
    EXPECT_EQ(st().status, VpnConnectionStatus::disconnected);
    EXPECT_EQ(st().error, std::nullopt); // each failure is logged, not shown

    while (clock->pending()) {
        clock->fire();
        // Either outcome ends the wait: another pause, or giving up. Waiting for a pause alone
        // would time out after the last attempt.
        ASSERT_TRUE(QTest::qWaitFor([&] { return clock->pending() || st().drop == VpnConnectionDrop::gaveUp; }, 3000));
    }
    milliseconds waited{0};
    for (milliseconds w : clock->waits)
        waited += w;
    // The first four waits make 18 s. If all later ones are 30 s, nineteen of them bring the sum
    // to 588 s, within the 600 s allowed, and one more would make 618 s.
    EXPECT_LE(waited, std::chrono::minutes(10));
    // The other side of the limit: giving up is right only when one more wait of 30 s would have
    // gone past it.
    EXPECT_GT(waited + seconds(30), std::chrono::minutes(10));
    EXPECT_EQ(clock->waits.back(), seconds(30));
    // The service records a call before it fails, so this counts the user's connect plus one
    // attempt for each wait.
    EXPECT_EQ(service.connects.size(), 1 + clock->waits.size());
    EXPECT_EQ(st().drop, VpnConnectionDrop::gaveUp);
    EXPECT_EQ(st().reconnectAttempt, 0);
    EXPECT_EQ(notices.back(), ConnectionNotifier::Notice::gaveUp);
    EXPECT_TRUE(log().contains(u("Переподключение прекращено после %1 попыток").arg(clock->waits.size())));
}

TEST_F(ReconnectTest, TheUserEndsReconnectingAndHisOwnStopsNeverReconnect)
{
    start({key});
    await(controller->connect(key));
    service.publish(died("xray error: terminated by a signal"));
    ASSERT_TRUE(clock->pending());
    await(controller->disconnect());
    EXPECT_FALSE(clock->pending());
    EXPECT_EQ(st(), VpnConnectionState{});
    EXPECT_TRUE(log().contains(u("Отключение: пользователь")));

    // A stop of the user's (a "DISCONNECTED" without error) is no drop.
    await(controller->connect(key));
    await(controller->disconnect());
    // The service may report the end once more after the stop has completed; that late event must
    // not be taken for a drop either.
    service.publish({{u("status"), u("DISCONNECTED")}});
    EXPECT_FALSE(clock->pending());
    EXPECT_EQ(service.connects.size(), 2u);
}

TEST_F(ReconnectTest, SettingsTurnReconnectingOffOrKeepTheAdapter)
{
    start({key});
    listen();
    // With automatic reconnecting off, the drop is still recorded in the state and announced, but
    // no wait is started.
    settle(false, false);
    await(controller->connect(key));
    service.publish(died("xray error: exit status 1"));
    EXPECT_FALSE(clock->pending());
    EXPECT_EQ(st().status, VpnConnectionStatus::disconnected);
    EXPECT_EQ(st().drop, VpnConnectionDrop::programExited);
    EXPECT_EQ(notices, std::vector{ConnectionNotifier::Notice::dropped});

    // Kill switch: the service keeps sing-box, and only xray is started again.
    await(settings->setAutoReconnect(true));
    await(settings->setKillSwitch(true));
    EXPECT_TRUE(service.killSwitch);
    await(controller->connect(key));
    // The second argument makes the service report its adapter as held, which is what turns the
    // coming attempt into restartXray() instead of connect(). The count of connects therefore
    // stays at two, both of them the user's.
    service.publish(died("xray error: exit status 1", true));
    clock->fire();
    ASSERT_TRUE(QTest::qWaitFor([&] { return st().status == VpnConnectionStatus::connected; }, 3000));
    EXPECT_EQ(service.xrayRestarts, 1);
    EXPECT_EQ(service.connects.size(), 2u);
    EXPECT_EQ(st().currentLocation, b);
}

// The user stops while an attempt is under way (his own connect, a reconnect, a restart of xray under the
// kept adapter). The service ends the attempt only when the stop's turn comes, and may publish
// "CONNECTED" before that: the screen never shows it, the log never says it connected.
TEST_F(ReconnectTest, AStopDuringAnAttemptNeverShowsConnected)
{
    enum class Attempt { usersConnect, reconnect, xrayRestart };
    start({key});
    settle(true, false);
    for (const Attempt attempt : {Attempt::usersConnect, Attempt::reconnect, Attempt::xrayRestart}) {
        SCOPED_TRACE(int(attempt));
        await(settings->setKillSwitch(attempt == Attempt::xrayRestart));
        // Keeps the user's connect, suspended at the gate, so that it can be awaited after the
        // stop. The other two attempts are started by the clock and leave no task here.
        std::optional<QCoro::Task<>> connecting;
        if (attempt == Attempt::usersConnect) {
            service.connectGate.closed = true;
            connecting.emplace(controller->connect(key));
        } else {
            await(controller->connect(key));
            service.publish(died("xray error: exit status 1", attempt == Attempt::xrayRestart));
            // Closed only now, since the connect above has to pass the same gate. restartXray()
            // waits at it too, so one gate holds all three kinds of attempt.
            service.connectGate.closed = true;
            clock->fire();
        }
        ASSERT_EQ(st().status, VpnConnectionStatus::connecting);
        const QString logBefore = log();

        // The context of both connections below: when it goes at the end of the turn they are cut,
        // so no later event reaches the lambdas that refer to this turn's locals.
        QObject scope;
        std::vector<VpnConnectionStatus> shown;
        QObject::connect(controller.get(), &StateNotifierBase::stateChanged, &scope,
                         [&] { shown.push_back(st().status); });
        int published = 0; // "CONNECTED" events the service sent after the stop
        QObject::connect(&service, &VpnService::stateEvent, &scope, [&](const QVariantMap &e) {
            published += e.value(u("status")).toString() == u("CONNECTED") ? 1 : 0;
        });
        // Holds the service's stop before its "DISCONNECTED", so that the attempt's "CONNECTED"
        // can arrive while the stop is still unfinished.
        service.disconnectGate.closed = true;
        auto stopping = controller->disconnect();
        service.connectGate.open(); // the attempt comes up, then the stop's turn comes
        // Opening a gate only schedules those held, so the event loop must run here for the
        // attempt to go on before the stop is let through.
        QCoreApplication::processEvents();
        service.disconnectGate.open();
        await(std::move(stopping));
        if (connecting)
            await(std::move(*connecting));

        // Proves that the awkward event really came. Without it the next check would pass even if
        // the attempt had never got as far as "CONNECTED".
        EXPECT_EQ(published, 1);
        EXPECT_EQ(std::count(shown.begin(), shown.end(), VpnConnectionStatus::connected), 0);
        EXPECT_EQ(st(), VpnConnectionState{});
        EXPECT_FALSE(clock->pending());
        // Only the text added since the attempt began counts, because the connect that prepared
        // this turn and the earlier turns have logged the same words.
        EXPECT_FALSE(log().mid(logBefore.size()).contains(u("Подключено за"))) << log().toStdString();
        EXPECT_EQ(service.xrayRestarts, attempt == Attempt::xrayRestart ? 1 : 0);
        service.reset();
    }
}

// Kill switch: a restart of xray that fails leaves the adapter held, so the next attempt is a restart again;
// once sing-box is gone too, the whole connection starts anew.
TEST_F(ReconnectTest, RestartsUnderTheKeptAdapterGoOnUntilItIsGone)
{
    start({key});
    settle(true, true);
    await(controller->connect(key));
    service.publish(died("xray error: exit status 1", true));
    service.restartError = "Не удалось запустить xray: exit status 1";
    for (int i = 1; i <= 3; ++i) {
        clock->fire();
        // The restart is counted before it fails and the next wait is set after, so both are
        // needed to know that this attempt is over.
        ASSERT_TRUE(QTest::qWaitFor([&] { return service.xrayRestarts == i && clock->pending(); }, 3000));
        EXPECT_EQ(st().status, VpnConnectionStatus::disconnected);
        // A stop of the service would let go of the adapter, which has to stay up between the
        // attempts.
        EXPECT_EQ(service.disconnects, 0);
    }
    EXPECT_EQ(service.connects.size(), 1u);
    // Changed without an event, so the controller can learn of it only by asking adapterHeld() at
    // the next attempt. The restart error is still set, so only a full connect can succeed now.
    service.holdsAdapter = false; // sing-box ended meanwhile
    clock->fire();
    ASSERT_TRUE(QTest::qWaitFor([&] { return st().status == VpnConnectionStatus::connected; }, 3000));
    EXPECT_EQ(service.xrayRestarts, 3);
    EXPECT_EQ(service.connects.size(), 2u);
}

TEST_F(ReconnectTest, NetworkReturnAndWakeEachReconnectOnce)
{
    struct Case {
        const char *name;
        std::function<void(SystemEvents &)> events;
        bool connected;
        size_t reconnects;
    };
    const std::vector<Case> cases = {
        {"network lost and back",
         [](SystemEvents &e) {
             // One loss followed by two reports of return must give a single reconnect; the second
             // return has no loss before it.
             e.reportNetwork(false);
             e.reportNetwork(true);
             e.reportNetwork(true);
         },
         true, 1},
        {"network back without loss", [](SystemEvents &e) { e.reportNetwork(true); }, true, 0},
        {"woke from sleep", [](SystemEvents &e) { e.reportResume(); }, true, 1},
        {"network lost and back while disconnected",
         [](SystemEvents &e) {
             e.reportNetwork(false);
             e.reportNetwork(true);
         },
         false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.reset();
        start({key});
        listen();
        SystemEvents events;
        controller->watchSystem(events);
        if (c.connected)
            await(controller->connect(key));
        // One after the user's connect and zero without it, so the difference below counts
        // reconnects alone.
        const size_t before = service.connects.size();
        c.events(events);
        // Fires every wait the events led to, so a surplus reconnect would be carried out and show
        // in the count.
        while (clock->pending()) {
            clock->fire();
            ASSERT_TRUE(QTest::qWaitFor([&] { return st().status == VpnConnectionStatus::connected; }, 3000));
        }
        EXPECT_EQ(service.connects.size() - before, c.reconnects);
        EXPECT_EQ(st().status, c.connected ? VpnConnectionStatus::connected : VpnConnectionStatus::disconnected);
        EXPECT_TRUE(notices.empty()); // the user knows of his network and his sleep
        notices.clear();
    }
}

class NotRespondingTest : public ReconnectTest
{
protected:
    void SetUp() override
    {
        ReconnectTest::SetUp();
        // start() hands the address to the controller it builds, so it must be set before. The
        // probe is listening since its construction, so its port is already known.
        probeUrl = QUrl(probe.url());
    }
    ProbeServer probe;
};

TEST_F(NotRespondingTest, ThreeFailedChecksInARowStartAReconnect)
{
    // Checks follow each other every 30 ms, while the hour for the delay measurements keeps their
    // cycles out of the test.
    start({key}, {30ms, 1000ms, 1h});
    listen();
    await(controller->connect(key));
    QSignalSpy checks(controller.get(), &ConnectionNotifier::connectionCheckFinished);
    ASSERT_TRUE(QTest::qWaitFor([&] { return st().isAlive; }, 3000));

    // The probe still answers, but with 200 instead of 204, and that counts as a failed check.
    probe.status = 200;
    checks.clear();
    while (checks.count() < 2)
        ASSERT_TRUE(checks.wait(3000));
    // The first of these may have been answered before the change: at most two failures so far.
    EXPECT_FALSE(st().notResponding);
    EXPECT_FALSE(clock->pending());
    ASSERT_TRUE(QTest::qWaitFor([&] { return st().notResponding; }, 3000));
    // Unlike after a program's end, the status stays connected while the reconnect is pending; the
    // drop and the flag carry the news.
    EXPECT_EQ(st().status, VpnConnectionStatus::connected);
    EXPECT_EQ(st().drop, VpnConnectionDrop::notResponding);
    EXPECT_EQ(st().reconnectAttempt, 1);
    EXPECT_TRUE(clock->pending());
    EXPECT_EQ(notices, std::vector{ConnectionNotifier::Notice::dropped});
    EXPECT_TRUE(log().contains(u("Соединение не отвечает: 3 проверки подряд без ответа")));

    // Restored before the attempt starts, so that the checks of the new connection can succeed.
    probe.status = 204;
    clock->fire();
    // The status was connected before the clock fired, so it could not show by itself that the
    // reconnect worked; a live check is awaited with it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return st().status == VpnConnectionStatus::connected && st().isAlive; }, 3000));
    EXPECT_EQ(service.connects.size(), 2u);
    EXPECT_FALSE(st().notResponding);
    EXPECT_EQ(notices.back(), ConnectionNotifier::Notice::restored);
}

} // namespace
