/*
 * Runs the connection controller against a recording VPN service, a scripted xray and small local
 * servers, and checks the state it shows after each step. A test sets up the service, calls
 * start() with its keys, then awaits connect() or disconnect() or publishes service events. Gates
 * hold an operation half-way so that the states in between can be examined. The later tests work
 * on the periodic check that decides isAlive, and need its timings short enough to wait for.
 */
#include "connection_fixture.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {

const QString ordinary1 = u("🇩🇪 Germany");
const QString ordinary2 = u("🇳🇱 Netherlands");

TEST_F(ControllerTest, ConnectRecordsTheChosenLocationAndUserDisconnectEndsInTheInitialState)
{
    const VlessStatic a = server(1, ordinary1), b = server(2, ordinary2);
    // manual goes into the key's currentVlessStatic and automatic into autoVlessStatic. The first
    // case sets both, to different servers, which shows that the manual choice wins.
    struct Case {
        const char *name;
        std::optional<VlessStatic> manual, automatic;
        QList<VlessStatic> servers;
        VlessStatic expected;
        QStringList forced; // overrides at "CONNECTED"
    };
    // With no choice stored, this server with its ping of 20 must be picked, although it is second
    // in the list.
    VlessStatic fastB = b;
    fastB.ping = 20;
    const Case cases[] = {
        {"manual choice", b, a, {a, b}, b, {b.tag}},
        {"stored automatic choice", std::nullopt, b, {a, b}, b, {}},
        {"best location only", std::nullopt, std::nullopt, {a, fastB}, fastB, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VpnKey key = keyWith(c.servers);
        key.currentVlessStatic = c.manual;
        key.autoVlessStatic = c.automatic;
        start({key});
        await(controller->connect(key));

        // ASSERT and not EXPECT, because the next lines read element 0.
        ASSERT_EQ(service.connects.size(), 1u);
        EXPECT_EQ(service.connects[0].mode, ConnectMode::vpn);
        // The service gets the whole key, not only the chosen server.
        EXPECT_EQ(service.connects[0].key, key);
        EXPECT_EQ(service.connects[0].splitTunneling, SplitTunnelingConfig::off());
        EXPECT_EQ(st().status, VpnConnectionStatus::connected);
        EXPECT_EQ(st().currentKey, key);
        EXPECT_EQ(st().currentLocation, c.expected);
        EXPECT_EQ(st().apiPort, std::optional<int>(13000));
        ASSERT_TRUE(st().connectedAt.has_value());
        // Allows five seconds for a slow machine.
        EXPECT_LE(st().connectedAt->secsTo(QDateTime::currentDateTime()), 5);
        EXPECT_EQ(st().error, std::nullopt);
        // The manual choice is what carries the traffic, not only what the screen shows.
        EXPECT_EQ(xray->overrides, c.forced);

        await(controller->disconnect());
        // Compares the complete state, so key, location, port and time must all be gone. A stop
        // reported by the service, tested further down, keeps key and location.
        EXPECT_EQ(st(), VpnConnectionState{});
        // The recorded calls are cleared because the next case again expects exactly one.
        service.connects.clear();
    }
}

TEST(ConnectionErrorText, EachKindIsShownWithItsOwnText)
{
    using Kind = ConnectionError::Kind;
    // A failure brings its own text, shown with "Exception: " in front; every other kind here has
    // one fixed sentence.
    const struct {
        ConnectionError error;
        const char *text;
    } cases[] = {
        {{Kind::noLocations}, "Нет доступных локаций"},
        {{Kind::noPermission}, "Нет разрешения на VPN"},
        {{Kind::noUsableServers}, "Ни один сервер ключа не подходит: xray не примет их настройки"},
        {ConnectionError::failure(u("xray error: Failed to start: bad config")),
         "Exception: xray error: Failed to start: bad config"},
        {{Kind::serverNotRunning},
         "Выбранного сервера нет в текущем подключении — переподключитесь, чтобы перейти на него"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.error.text(), u(c.text));
        VpnConnectionState state;
        state.error = c.error;
        EXPECT_EQ(state.errorText(), u(c.text)); // what the window reads
    }
}

TEST_F(ControllerTest, FailuresLeaveTheStateTheScreenShows)
{
    const VpnKey key = keyWith({server(1, ordinary1)});
    // Every server of this key is one xray would refuse: nothing is started.
    VlessStatic badKey = server(1, ordinary1), h2 = server(2, ordinary1);
    // The two servers fail for different reasons, one for its public key and one for its
    // transport, so the log can be checked for both.
    badKey.publicKey = u("demo-public-key");
    h2.type = u("h2");
    // serviceConnects tells where the attempt ended: 0 if the controller gave up before calling
    // the service, 1 if the service itself failed.
    struct Case {
        const char *name;
        std::function<void(RecordingVpnService &)> script;
        VpnKey key;
        ConnectionError error;
        size_t serviceConnects;
    };
    const Case cases[] = {
        {"key without servers", [](RecordingVpnService &) {}, keyWith({}), {ConnectionError::Kind::noLocations}, 0},
        {"no usable server",
         [](RecordingVpnService &) {},
         keyWith({badKey, h2}),
         {ConnectionError::Kind::noUsableServers},
         0},
        {"no permission",
         [](RecordingVpnService &s) { s.permission = false; },
         key,
         {ConnectionError::Kind::noPermission},
         0},
        {"service fails", [](RecordingVpnService &s) { s.connectError = "Не удалось найти свободные порты"; }, key,
         ConnectionError::failure(u("Не удалось найти свободные порты")), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Reset comes before the script, or the refused permission of one case would carry over
        // into the next.
        service.reset();
        c.script(service);
        start({key});
        await(controller->connect(c.key));
        EXPECT_EQ(st().status, VpnConnectionStatus::disconnected);
        EXPECT_EQ(st().error, c.error);
        EXPECT_EQ(service.connects.size(), c.serviceConnects);
        // The error stays in the state until it is cleared explicitly.
        controller->clearError();
        EXPECT_EQ(st().error, std::nullopt);
    }
    // Read after the loop, so these lines have to survive the start() calls of the later cases.
    EXPECT_TRUE(log().contains(u("[WARN] [Connection] connect() aborted: key key-1 has no vlessStatics")))
        << log().toStdString();
    // Each server left out is named with xray's reason.
    EXPECT_TRUE(log().contains(u("(vless-out-1) не войдёт в конфигурацию: invalid \"password\": demo-public-key")))
        << log().toStdString();
    EXPECT_TRUE(log().contains(u("(vless-out-2) не войдёт в конфигурацию: The feature h2 transport")))
        << log().toStdString();

    // A failed stop leaves the key on screen with the reason.
    service.reset();
    start({key});
    await(controller->connect(key));
    // Set only after connecting has succeeded, so that the stop is the one step that fails.
    service.disconnectError = "stop failed";
    await(controller->disconnect());
    EXPECT_EQ(st().status, VpnConnectionStatus::disconnected);
    // Unlike after a clean disconnect, the state does not go back to its initial value.
    EXPECT_EQ(st().currentKey, key);
    EXPECT_EQ(st().error, ConnectionError::failure(u("stop failed")));
}

TEST_F(ControllerTest, ServiceEventsDriveTheStatusAndAProgramDyingKeepsKeyAndLocation)
{
    const VpnKey key = keyWith({server(1, ordinary1)});
    // The service will report a connection without an API port. That still counts as connected,
    // only with nothing to measure.
    service.apiPort.reset();
    start({key});
    await(controller->connect(key));
    EXPECT_EQ(st().status, VpnConnectionStatus::connected);
    EXPECT_EQ(st().apiPort, std::nullopt);
    EXPECT_EQ(xray->fetches, 0); // no API port: nothing is measured

    // A status the controller does not know must leave the current one alone.
    service.publish({{u("status"), u("SOMETHING")}});
    EXPECT_EQ(st().status, VpnConnectionStatus::connected);

    // Taken before the event, to compare what a dying program must leave untouched.
    const VpnConnectionState before = st();
    service.publish({{u("status"), u("DISCONNECTED")}, {u("error"), u("xray error: FATAL boom")}});
    EXPECT_EQ(st().status, VpnConnectionStatus::disconnected);
    EXPECT_EQ(st().currentKey, before.currentKey);
    EXPECT_EQ(st().currentLocation, before.currentLocation);
    // The event's error text is not copied into the state; only the status and the connection time
    // change.
    EXPECT_EQ(st().error, std::nullopt);
    EXPECT_EQ(st().connectedAt, std::nullopt);
}

// The speed read as a hostile or broken peer answers it: a body far over any list of connections, one
// that is not JSON, then two real lists. Only the user's connection (routed to "socks-out") counts, and
// nothing of the flood is taken for figures; the reads go on after each bad answer.
TEST_F(ControllerTest, TheSpeedReadDropsWhatIsNotAnAnswer)
{
    // Builds an answer with two connections, "a" through socks-out and "b" direct, whose download
    // totals are the arguments. There is no Content-Length: in HTTP/1.0 the closing of the
    // connection ends the body.
    const auto list = [](qint64 userDown, qint64 directDown) -> QByteArray {
        return QByteArray("HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n")
               + "{\"connections\":[{\"id\":\"a\",\"upload\":0,\"download\":" + QByteArray::number(userDown)
               + ",\"chains\":[\"socks-out\"]},{\"id\":\"b\",\"upload\":0,\"download\":"
               + QByteArray::number(directDown) + ",\"chains\":[\"direct\"]}]}";
    };
    // Served in this order. Two good lists are needed because a speed is the difference of two
    // totals: the user's grows by 999,000 bytes, the direct one by 499,999,000, which would break
    // the upper limit checked at the end if it were counted.
    QList<QByteArray> answers = {
        "HTTP/1.0 200 OK\r\n\r\n{\"connections\":[" + QByteArray(9 * 1024 * 1024, '{'),
        "HTTP/1.0 200 OK\r\n\r\n{\"up\":3,\"down\":\nnot json at all\n",
        list(1000, 1000),
        list(1'000'000, 500'000'000),
    };
    QTcpServer clash;
    ASSERT_TRUE(clash.listen(QHostAddress::LocalHost));
    int asked = 0;
    QObject::connect(&clash, &QTcpServer::newConnection, [&] {
        QTcpSocket *peer = clash.nextPendingConnection();
        // The socket is also the context object, so the handler goes away with it.
        QObject::connect(peer, &QTcpSocket::readyRead, peer, [&, peer] {
            peer->readAll();
            // Once the four answers are used up, further requests are closed without a reply and
            // not counted.
            if (answers.isEmpty())
                return peer->disconnectFromHost();
            ++asked;
            peer->write(answers.takeFirst());
            peer->disconnectFromHost();
        });
    });
    const VpnKey key = keyWith({server(1, ordinary1)});
    service.clashApiPort = clash.serverPort();
    start({key});
    qint64 shownDown = 0;
    // Keeps the last speed above zero, so that a later zero cannot hide it from the wait below.
    QObject::connect(controller.get(), &StateNotifierBase::stateChanged, [&] {
        if (st().speedDown > 0)
            shownDown = st().speedDown;
    });
    await(controller->connect(key));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownDown > 0; }, 20000)) << "answers given: " << asked;
    // The figure appears only after the fourth answer: the two bad ones did not stop the reads,
    // and the first good list alone gave no speed.
    EXPECT_EQ(asked, 4);
    // About 999,000 bytes in about a second; the direct connection's half gigabyte never counts.
    EXPECT_LT(shownDown, 100'000'000);
}

// The home screen ignores taps while starting or stopping, but the tray and deep links do not.
TEST_F(ControllerTest, ConnectIsRefusedWhileStartingOrStopping)
{
    const VpnKey key = keyWith({server(1, ordinary1)});
    start({key});
    // Holds the service inside its connect. The task runs up to that point as soon as it is
    // called, so the status is already "connecting" when control returns here.
    service.connectGate.closed = true;
    auto first = controller->connect(key);
    EXPECT_EQ(st().status, VpnConnectionStatus::connecting);
    // The refused call finishes at once although the first still waits, and the service sees no
    // second connect.
    await(controller->connect(key));
    EXPECT_EQ(service.connects.size(), 1u);
    // The gate has to be opened before the first task is awaited, or the wait would not end.
    service.connectGate.open();
    await(std::move(first));
    EXPECT_EQ(st().status, VpnConnectionStatus::connected);

    service.disconnectGate.closed = true;
    auto stopping = controller->disconnect();
    // The same refusal while a stop is under way: the count stays at 1 and the stop runs through
    // to the initial state.
    await(controller->connect(key));
    EXPECT_EQ(service.connects.size(), 1u);
    service.disconnectGate.open();
    await(std::move(stopping));
    EXPECT_EQ(st(), VpnConnectionState{});
    EXPECT_TRUE(log().contains(u("connect() ignored: VpnConnectionStatus.connecting")));
    EXPECT_TRUE(log().contains(u("connect() ignored: VpnConnectionStatus.disconnecting")));
}

// A store whose reads wait for the test, as a slow disk would.
class SlowStorage : public StorageDataSourceImpl
{
public:
    using StorageDataSourceImpl::StorageDataSourceImpl;
    Gate gate;
    // Only this read is held back; the other reads and the writes go straight through. The key is
    // taken by value because the coroutine still needs it after the wait, when a caller's
    // temporary could be gone.
    QCoro::Task<std::optional<bool>> getBool(QString key) override
    {
        co_await gate.pass();
        co_return co_await StorageDataSourceImpl::getBool(std::move(key));
    }
};

TEST_F(ControllerTest, ConnectWaitsForTheStoredSplitTunnellingChoice)
{
    // Both app lists are stored in every case. The expected configuration carries only the list of
    // the stored mode, and with the choice switched off neither of them.
    struct Case {
        const char *mode;
        bool enabled;
        SplitTunnelingConfig expected;
    };
    const Case cases[] = {
        {"route", false, SplitTunnelingConfig::off()},
        {"route", true, {true, true, {u("browser.exe")}}},
        {"bypass", true, {true, false, {u("game.exe")}}},
    };
    const VpnKey key = keyWith({server(1, ordinary1)});
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.enabled ? " on" : " off"));
        QTemporaryDir storeDir;
        SlowStorage slow(storeDir.path());
        await(slow.setBool(u("split-tunneling-enabled"), c.enabled));
        await(slow.setString(u("split-tunneling-mode"), u(c.mode)));
        await(slow.setStringList(u("split-tunneling-routed-apps"), {u("browser.exe")}));
        await(slow.setStringList(u("split-tunneling-bypassed-apps"), {u("game.exe")}));
        // Closed after the writes and before the notifier below is built, so its read of the
        // stored choice cannot have finished when connect() is called.
        slow.gate.closed = true;

        service.reset();
        start({key});
        // Built on the slow store in place of the fixture's notifier. start() must have run
        // before, since keysState is used here too. The declaration order matters: locals are
        // destroyed in reverse, so the connection goes before the notifier and the store it was
        // built on.
        SplitTunnelingNotifier slowSplit(slow);
        ConnectionNotifier connection(service, *keysState, slowSplit, std::make_unique<ScriptedXray>(),
                                      ConnectionNotifier::Timing{1h, 300ms, 1h});
        auto connecting = connection.connect(key);
        // The status changes at once, but the service must not be called while the choice is
        // unknown; otherwise it would start with a configuration the user did not choose.
        EXPECT_EQ(connection.state().status, VpnConnectionStatus::connecting);
        EXPECT_TRUE(service.connects.empty());
        slow.gate.open();
        await(std::move(connecting));
        ASSERT_EQ(service.connects.size(), 1u);
        EXPECT_EQ(service.connects[0].splitTunneling, c.expected);
    }
}

// Points the periodic check at a local server whose answers the test controls: status sets the
// code, hold keeps requests unanswered in held until answer() is called.
class ProbeTest : public ControllerTest
{
protected:
    void SetUp() override
    {
        // The base goes first; the address is then set before any test calls start().
        ControllerTest::SetUp();
        probeUrl = QUrl(probe.url());
    }
    ProbeServer probe;
};

TEST_F(ProbeTest, AliveOnlyFor204WithinTheTimeLimit)
{
    const VpnKey key = keyWith({server(1, ordinary1)});
    // Every server of this key is one xray would refuse: nothing is started.
    VlessStatic badKey = server(1, ordinary1), h2 = server(2, ordinary1);
    badKey.publicKey = u("demo-public-key");
    h2.type = u("h2");
    // With hold set the status does not matter, as the check runs into its time limit.
    struct Case {
        const char *name;
        int status;
        bool hold;
        bool alive;
    };
    const Case cases[] = {{"204", 204, false, true}, {"200", 200, false, false}, {"no answer", 204, true, false}};
    // Checks follow one another quickly, and each gives up after 300 ms, which makes the
    // unanswered case short.
    start({key}, {50ms, 300ms, 1h});
    QSignalSpy checks(controller.get(), &ConnectionNotifier::connectionCheckFinished);
    // A check finishes even before anything is connected, and must not report a live tunnel.
    ASSERT_TRUE(checks.wait(2000));
    EXPECT_FALSE(st().isAlive);
    await(controller->connect(key));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        probe.status = c.status;
        probe.hold = c.hold;
        // Two checks: the first may have been sent before this case's answer was set.
        checks.clear();
        // The ASSERT inside the loop ends the test if no check finishes within three seconds, so
        // it cannot hang.
        while (checks.count() < 2)
            ASSERT_TRUE(checks.wait(3000));
        EXPECT_EQ(st().isAlive, c.alive);
    }
    // Brings isAlive back to true first; after the held case it is false, and the final check
    // would then prove nothing.
    probe.hold = false;
    probe.status = 204;
    while (!st().isAlive)
        ASSERT_TRUE(checks.wait(3000));
    service.publish({{u("status"), u("DISCONNECTED")}});
    checks.clear();
    ASSERT_TRUE(checks.wait(3000));
    EXPECT_FALSE(st().isAlive);
}

// An answer that arrives while a connection is being started or stopped says nothing about a tunnel.
TEST_F(ProbeTest, AnswerWhileStartingOrStoppingIsIgnored)
{
    const VpnKey key = keyWith({server(1, ordinary1)});
    // Every server of this key is one xray would refuse: nothing is started.
    VlessStatic badKey = server(1, ordinary1), h2 = server(2, ordinary1);
    badKey.publicKey = u("demo-public-key");
    h2.type = u("h2");
    // begin closes a gate, starts the operation and returns its unfinished task; finish opens the
    // gate again.
    struct Case {
        const char *name;
        std::function<QCoro::Task<>(ConnectionNotifier &, RecordingVpnService &)> begin;
        std::function<void(RecordingVpnService &)> finish;
    };
    // The first case connects a key that is already connected. That call is accepted, unlike one
    // made while starting or stopping, and puts the status back to "connecting".
    const std::vector<Case> cases = {
        {"connecting (a refresh while connected)",
         [key](ConnectionNotifier &c, RecordingVpnService &s) {
             s.connectGate.closed = true;
             return c.connect(key);
         },
         [](RecordingVpnService &s) { s.connectGate.open(); }},
        {"disconnecting",
         [](ConnectionNotifier &c, RecordingVpnService &s) {
             s.disconnectGate.closed = true;
             return c.disconnect();
         },
         [](RecordingVpnService &s) { s.disconnectGate.open(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.reset();
        // Requests left from the previous case must go, or held.first() would answer one of those.
        probe.held.clear();
        probe.hold = true;
        // The limit of two seconds outlasts the 300 ms wait below, so the request is ended by the
        // answer and not by a timeout.
        start({key}, {50ms, 2000ms, 1h});
        await(controller->connect(key));
        // The check has to be on its way before the operation begins; the test is about an answer
        // that crosses with it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !probe.held.isEmpty(); }, 3000));
        auto pending = c.begin(*controller, service);
        probe.answer(probe.held.first());
        // Gives the answer time to arrive and be handled; without the wait the expectation would
        // hold trivially.
        QTest::qWait(300);
        EXPECT_FALSE(st().isAlive);
        c.finish(service);
        // Lets the operation finish before the next case resets the service and calls start()
        // again.
        await(std::move(pending));
    }
}

TEST_F(ProbeTest, AnswerForAnEndedConnectionIsIgnored)
{
    const VpnKey key = keyWith({server(1, ordinary1)});
    start({key}, {50ms, 2000ms, 1h});
    await(controller->connect(key));
    // Set only after connecting, so the requests caught below are sent with the connection up.
    probe.hold = true;
    QSignalSpy checks(controller.get(), &ConnectionNotifier::connectionCheckFinished);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !probe.held.isEmpty(); }, 3000));
    // Ends the connection and reports a new one straight away. The status is "connected" again
    // when the old answer comes, so the status alone cannot tell that the answer is out of date.
    service.publish({{u("status"), u("DISCONNECTED")}});
    service.publish({{u("status"), u("CONNECTED")}, {u("apiPort"), 13000}});
    // The first held request is the oldest, sent before the connection ended.
    probe.answer(probe.held.first());
    // Later checks stay held until their 2 s limit; the one answered now belongs to the ended connection.
    EXPECT_FALSE(checks.wait(500));
    EXPECT_FALSE(st().isAlive);
}

} // namespace
