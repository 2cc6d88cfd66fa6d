// The whole path: the controller over the real VPN service, running the devkit's xray and sing-box as
// child processes, with loopback listeners as the VLESS servers (the xray stand-in relays plain TCP).

#include "connection_fixture.h"

#include "core/utils/network_utils.h"
#include "data/repositories/settings_repository_impl.h"
#include "platform/stale_adapters.h"
#include "platform/vpn_service_impl.h"
#include "platform/xray_grpc/xray_api_address.h"
#include "presentation/providers/settings/settings_provider.h"
#include "stranger.h"

#include <QNetworkProxy>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <csignal>

namespace {

class NoStaleAdapters : public StaleAdapters
{
public:
    QCoro::Task<int> count() override { co_return 0; }
    QCoro::Task<> remove() override { co_return; }
};

// One VLESS server: a loopback listener that keeps what each connection sent.
class FakeServer : public QObject
{
public:
    explicit FakeServer(quint16 port = 0) { listen(port); }
    bool listen(quint16 port)
    {
        if (!server.listen(QHostAddress::LocalHost, port))
            return false;
        QObject::connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, this,
                                 [this, socket] { received += socket->readAll(); });
        });
        return true;
    }
    void takeDown() { server.close(); }
    quint16 port() const { return m_port ? m_port : (m_port = server.serverPort()); }

    QTcpServer server;
    QByteArray received;

private:
    mutable quint16 m_port = 0;
};

class StandInTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        AppLogger::initializeAt(dir.filePath(QStringLiteral("app.log")));
        // The stand-in measures every 200 ms instead of xray's five minutes.
        qputenv("KELVO_XRAY_PROBE_INTERVAL_MS", "200");
    }
    void TearDown() override
    {
        if (controller && controller->state().status == VpnConnectionStatus::connected)
            await(controller->disconnect());
        if (service)
            await(service->disconnect()); // also after a program died: its partner is stopped
        controller.reset();
        service.reset();
        qunsetenv("KELVO_XRAY_PROBE_INTERVAL_MS");
        for (const char *name : {"KELVO_XRAY_EXIT_AFTER_MS", "KELVO_SINGBOX_EXIT_AFTER_MS",
                                 "KELVO_XRAY_FREEZE_AFTER_MS", "KELVO_SINGBOX_CAPTURE_PORT"})
            qunsetenv(name);
        AppLogger::resetForTests();
    }

    VlessStatic serverFor(int n, const QString &title, const FakeServer &fake)
    {
        VlessStatic s = server(n, title);
        s.port = fake.port();
        s.publicKey = QStringLiteral("F7Zzs5evz6n6EPxLbf4h1HjcoNGD2B7ZA8So-Ok2-A0");
        s.shortId = QStringLiteral("01");
        s.sni = QStringLiteral("www.example.com");
        return s;
    }

    void start(const VpnKey &key, std::function<void(VpnServiceOptions &)> adjust = {},
               ConnectionNotifier::Timing timing = {1h, 2000ms, 300ms}, QUrl probeUrl = {})
    {
        VpnServiceOptions o;
        o.xrayProgram = devkitDir() + QStringLiteral("/xray/xray");
        o.singBoxProgram = devkitDir() + QStringLiteral("/sing-box/sing-box");
        o.staleAdapters = std::make_shared<NoStaleAdapters>();
        o.dataDir = [d = dir.filePath(QStringLiteral("runtime"))]() -> QCoro::Task<QString> {
            QDir().mkpath(d);
            co_return d;
        };
        o.permission = [] { return true; };
        o.assignToJobObject = [](qint64) {};
        o.stopSingBox = [] {};
        o.settleTime = 200ms;
        o.probeUrl = QStringLiteral("http://127.0.0.1/generate_204");
        if (adjust)
            adjust(o);
        service = std::make_unique<VpnServiceImpl>(o);
        repository.keys = {key};
        storage = std::make_unique<StorageDataSourceImpl>(dir.path());
        keysState = std::make_unique<VpnKeysNotifier>(repository, *storage, VpnKeysNotifier::Timing{1h, 1h});
        await(keysState->loaded());
        split = std::make_unique<SplitTunnelingNotifier>(*storage);
        controller = std::make_unique<ConnectionNotifier>(*service, *keysState, *split, XrayApiAccess::overGrpc(),
                                                          timing, std::move(probeUrl));
        auto manual = std::make_unique<ManualClock>();
        clock = manual.get();
        controller->setReconnectClock(std::move(manual));
    }

    const VpnConnectionState &st() const { return controller->state(); }
    QString log() { return QString::fromUtf8(readFile(dir.filePath(QStringLiteral("app.log")))); }
    std::optional<int> ping(const QString &tag)
    {
        for (const VlessStatic &s : keysState->state().keys.value(0).vlessStatics)
            if (s.tag == tag)
                return s.ping;
        return std::nullopt;
    }
    // Waits until `done` holds after a finished measurement cycle. Checked only once a cycle is over: a
    // cycle writes the delays first and then applies what they decide (a manual choice, a fallback).
    bool cyclesUntil(const std::function<bool()> &done, int timeoutMs = 8000)
    {
        QSignalSpy cycles(controller.get(), &ConnectionNotifier::pingCycleFinished);
        QElapsedTimer t;
        t.start();
        for (;;) {
            if (cycles.isEmpty() && !cycles.wait(timeoutMs))
                return false;
            cycles.clear();
            if (done())
                return true;
            if (t.elapsed() > timeoutMs)
                return false;
        }
    }
    // Sends a line through xray's SOCKS inbound and reports which server it reached.
    FakeServer *trafficReaches(const std::vector<FakeServer *> &servers)
    {
        QTcpSocket client;
        client.setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"),
                                      quint16(*service->socksPort()), service->localAccess().socksUser,
                                      service->localAccess().socksPassword));
        client.connectToHost(QStringLiteral("www.example.com"), 443);
        if (!client.waitForConnected(3000))
            return nullptr;
        const QByteArray marker = QUuid::createUuid().toByteArray();
        client.write(marker);
        FakeServer *hit = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                for (FakeServer *s : servers)
                    if (s->received.contains(marker))
                        hit = s;
                return hit != nullptr;
            },
            3000);
        return hit;
    }

    QTemporaryDir dir;
    std::unique_ptr<VpnServiceImpl> service;
    ListedKeysRepository repository;
    std::unique_ptr<StorageDataSourceImpl> storage;
    std::unique_ptr<VpnKeysNotifier> keysState;
    std::unique_ptr<SplitTunnelingNotifier> split;
    std::unique_ptr<ConnectionNotifier> controller;
    ManualClock *clock = nullptr;
};

// A free loopback port for the capture program's stand-in of the adapter.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Whether a process is stopped (hung) rather than running.
bool isStopped(qint64 pid)
{
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && stat.mid(close + 2, 1) == "T";
}

bool isGone(qint64 pid)
{
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close < 0 || stat.mid(close + 2, 1) == "Z";
}

// Another local user against every port a connection opens: the SOCKS inbound wants the connection's
// account, the clash API its secret, and xray's API is on a socket in the user's private folder, not a
// port. The client itself still measures, gets the speed stream and reaches the servers.
TEST_F(StandInTest, TheLocalPortsRefuseAnotherUser)
{
    KELVO_SKIP_UNLESS_STRANGER_CAN_RUN();
    FakeServer s1;
    const VlessStatic a = serverFor(1, u("🇩🇪 Germany"), s1);
    const VpnKey key = keyWith({a});
    start(key);
    await(controller->connect(key));
    ASSERT_EQ(st().status, VpnConnectionStatus::connected) << st().errorText().toStdString();
    ASSERT_TRUE(cyclesUntil([&] { return ping(a.tag).has_value(); })) << "the client's own API calls failed";
    ASSERT_TRUE(trafficReaches({&s1}));

    const quint16 socks = quint16(*service->socksPort()), clash = quint16(*service->clashApiPort());
    const quint16 api = quint16(*service->apiPort());
    const QByteArray apiSocket = QFile::encodeName(xrayApiSocketPath(api));
    ASSERT_FALSE(apiSocket.isEmpty());
    ASSERT_TRUE(QFileInfo::exists(QString::fromUtf8(apiSocket)));

    // SOCKS without an account (0xFF: no acceptable method), then with a guessed one (status 0xFF).
    const int socksProbe = stranger::run([&] {
        int fd = stranger::connectTcp(socks);
        if (fd < 0 || !stranger::sendAll(fd, QByteArray("\x05\x01\x00", 3))
            || stranger::receive(fd, 3000, 2) != QByteArray("\x05\xff", 2))
            return 1;
        ::close(fd);
        fd = stranger::connectTcp(socks);
        if (fd < 0 || !stranger::sendAll(fd, QByteArray("\x05\x01\x02", 3))
            || stranger::receive(fd, 3000, 2) != QByteArray("\x05\x02", 2)
            || !stranger::sendAll(fd, QByteArray("\x01\x05kelvo\x05guess", 13))
            || stranger::receive(fd, 3000, 2) != QByteArray("\x01\xff", 2))
            return 2;
        return 0;
    });
    EXPECT_EQ(socksProbe, 0);

    // The clash API: reading the speed stream and closing the user's connections are refused.
    const int clashProbe = stranger::run([&] {
        for (const char *request : {"GET /traffic HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
                                    "DELETE /connections/ HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
                                    "DELETE /connections/ HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer "
                                    "guess\r\nConnection: close\r\n\r\n"}) {
            const int fd = stranger::connectTcp(clash);
            if (fd < 0 || !stranger::sendAll(fd, request) || !stranger::receive(fd, 3000).startsWith("HTTP/1.1 401"))
                return 1;
            ::close(fd);
        }
        return 0;
    });
    EXPECT_EQ(clashProbe, 0);

    // xray's API: nothing listens on its number, and its socket is out of reach.
    EXPECT_EQ(stranger::run([&] { return -stranger::connectTcp(api); }), stranger::refused);
    EXPECT_EQ(stranger::run([&] { return -stranger::connectUnix(apiSocket); }), stranger::noAccess);

    // The client's own call, with the secret, went through.
    EXPECT_FALSE(log().contains(u("deleteConnections error"))) << log().toStdString();
    await(controller->disconnect());
    EXPECT_FALSE(QFileInfo::exists(QString::fromUtf8(apiSocket))) << "the socket outlived its session";
}

TEST_F(StandInTest, ConnectsWithEachChoiceMeasuresAndDisconnectsToTheInitialState)
{
    FakeServer s1, s2;
    const VlessStatic a = serverFor(1, u("🇩🇪 Germany"), s1), b = serverFor(2, u("🇳🇱 Netherlands"), s2);
    struct Case {
        const char *name;
        std::optional<VlessStatic> manual, automatic;
        VlessStatic expected;
        FakeServer *carrier; // where traffic goes at once, when the choice is forced
    };
    const Case cases[] = {
        {"manual choice", b, a, b, &s2},
        {"stored automatic choice", std::nullopt, b, b, nullptr},
        {"best location only", std::nullopt, std::nullopt, a, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VpnKey key = keyWith({a, b});
        key.currentVlessStatic = c.manual;
        key.autoVlessStatic = c.automatic;
        start(key);
        await(controller->connect(key));
        ASSERT_EQ(st().status, VpnConnectionStatus::connected) << st().errorText().toStdString();
        EXPECT_EQ(st().apiPort, service->apiPort());
        EXPECT_EQ(st().currentLocation, c.expected);
        EXPECT_EQ(st().error, std::nullopt);
        // Real delays of both servers arrive through the observatory.
        EXPECT_TRUE(cyclesUntil([&] { return ping(a.tag) && ping(b.tag); }));
        EXPECT_LT(ping(a.tag).value_or(kUnreachablePing), kUnreachablePing);
        if (c.carrier)
            EXPECT_EQ(trafficReaches({&s1, &s2}), c.carrier);

        await(controller->disconnect());
        EXPECT_EQ(st(), VpnConnectionState{});
        EXPECT_EQ(service->xrayPid(), 0);
        EXPECT_EQ(service->singBoxPid(), 0);
    }
}

TEST_F(StandInTest, FailuresBeforeTheTunnelIsUp)
{
    FakeServer s1;
    const VpnKey key = keyWith({serverFor(1, u("A"), s1)});
    struct Case {
        const char *name;
        VpnKey key;
        std::function<void(VpnServiceOptions &)> adjust;
        QString errorStart;
    };
    const Case cases[] = {
        {"key without servers", keyWith({}), {}, u("Нет доступных локаций")},
        {"no permission", key, [](VpnServiceOptions &o) { o.permission = [] { return false; }; },
         u("Нет разрешения на VPN")},
        {"xray missing", key,
         [this](VpnServiceOptions &o) { o.xrayProgram = dir.filePath(QStringLiteral("no-such-xray")); },
         u("Exception: Не удалось запустить xray")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start(key, c.adjust);
        await(controller->connect(c.key));
        EXPECT_EQ(st().status, VpnConnectionStatus::disconnected);
        ASSERT_TRUE(st().error.has_value());
        EXPECT_TRUE(st().errorText().startsWith(c.errorStart)) << st().errorText().toStdString();
        EXPECT_EQ(service->xrayPid(), 0);
        EXPECT_EQ(service->singBoxPid(), 0);
    }
}

TEST_F(StandInTest, ProgramDyingWhileConnectedKeepsKeyAndLocation)
{
    FakeServer s1;
    const VpnKey key = keyWith({serverFor(1, u("A"), s1)});
    qputenv("KELVO_XRAY_EXIT_AFTER_MS", "1500");
    // No measurement in flight when xray dies: gRPC's own clean-up of a call whose peer vanished is
    // not what this test is about.
    start(key, {}, {1h, 2000ms, 1h});
    await(controller->connect(key));
    ASSERT_EQ(st().status, VpnConnectionStatus::connected);
    QSignalSpy changes(controller.get(), &StateNotifierBase::stateChanged);
    ASSERT_TRUE(QTest::qWaitFor([&] { return st().status == VpnConnectionStatus::disconnected; }, 5000));
    EXPECT_EQ(st().currentKey, key);
    EXPECT_EQ(st().currentLocation, key.vlessStatics[0]);
    EXPECT_EQ(st().error, std::nullopt);
    EXPECT_EQ(st().apiPort, std::nullopt);
    EXPECT_TRUE(log().contains(u("[ERROR] [VpnWindows] xray FATAL")) || log().contains(u("xray FATAL")))
        << log().toStdString();
}

TEST_F(StandInTest, ChoiceAutomaticChoiceAndWhitelistFallbackAgainstRealDelays)
{
    FakeServer o1, o2, w1, w2;
    const VpnKey key =
        keyWith({serverFor(1, u("🇩🇪 Germany"), o1), serverFor(2, u("🇳🇱 Netherlands"), o2),
                 serverFor(3, u("🇫🇮 Finland [белые списки]"), w1), serverFor(4, u("🇪🇪 Estonia [белые списки]"), w2)});
    const std::vector<FakeServer *> all{&o1, &o2, &w1, &w2};
    start(key);
    await(controller->connect(key));
    ASSERT_EQ(st().status, VpnConnectionStatus::connected);
    ASSERT_TRUE(cyclesUntil([&] { return ping(key.vlessStatics[3].tag).has_value(); }));

    await(controller->changeLocation(key.vlessStatics[1]));
    EXPECT_EQ(st().error, std::nullopt);
    EXPECT_EQ(trafficReaches(all), &o2);

    await(controller->resetLocationToAuto());
    EXPECT_EQ(st().error, std::nullopt);
    EXPECT_EQ(st().currentLocation, std::nullopt);
    FakeServer *automatic = trafficReaches(all);
    EXPECT_TRUE(automatic == &o1 || automatic == &o2); // the balancer's own pick among ordinary servers

    // Every ordinary server goes down: the best reachable whitelist server carries the traffic.
    const quint16 o1Port = o1.port();
    o1.takeDown();
    o2.takeDown();
    ASSERT_TRUE(cyclesUntil([&] { return !controller->whitelistFallbackTag().isEmpty(); }));
    const QString forced = controller->whitelistFallbackTag();
    EXPECT_TRUE(forced == key.vlessStatics[2].tag || forced == key.vlessStatics[3].tag) << forced.toStdString();
    FakeServer *carrier = forced == key.vlessStatics[2].tag ? &w1 : &w2;
    EXPECT_EQ(trafficReaches(all), carrier);
    EXPECT_TRUE(log().contains(u("Автолокация: все обычные серверы недоступны — переключаюсь на whitelist «")));

    // One ordinary server is back: the override is released.
    ASSERT_TRUE(o1.listen(o1Port));
    ASSERT_TRUE(cyclesUntil([&] { return controller->whitelistFallbackTag().isEmpty(); }));
    EXPECT_TRUE(log().contains(u("Автолокация: обычные серверы снова доступны — возврат к leastPing")));
    EXPECT_EQ(trafficReaches(all), &o1);
}

TEST_F(StandInTest, AProgramThatDiesIsReconnectedWithTheSameLocation)
{
    FakeServer s1, s2;
    const VlessStatic a = serverFor(1, u("🇩🇪 Germany"), s1), b = serverFor(2, u("🇳🇱 Netherlands"), s2);
    VpnKey key = keyWith({a, b});
    key.currentVlessStatic = b;
    struct Case {
        const char *program;
        const char *dieAfter;
        VpnConnectionDrop drop;
    };
    for (const Case &c : {Case{"xray", "KELVO_XRAY_EXIT_AFTER_MS", VpnConnectionDrop::programExited},
                          Case{"sing-box", "KELVO_SINGBOX_EXIT_AFTER_MS", VpnConnectionDrop::adapterLost}}) {
        SCOPED_TRACE(c.program);
        // Only the programs of the first connection die.
        qputenv(c.dieAfter, "900");
        // Measured every 300 ms: the manual choice is forced by the first cycle that reaches the new xray.
        start(key);
        await(controller->connect(key));
        qunsetenv(c.dieAfter);
        ASSERT_EQ(st().status, VpnConnectionStatus::connected);
        const qint64 xray = service->xrayPid();
        ASSERT_TRUE(QTest::qWaitFor([&] { return st().reconnectAttempt == 1; }, 5000));
        EXPECT_EQ(st().status, VpnConnectionStatus::disconnected);
        EXPECT_EQ(st().drop, c.drop);
        EXPECT_EQ(st().currentLocation, b);

        clock->fire();
        ASSERT_TRUE(QTest::qWaitFor([&] { return st().status == VpnConnectionStatus::connected; }, 5000))
            << log().toStdString();
        EXPECT_NE(service->xrayPid(), xray);
        EXPECT_EQ(st().currentLocation, b);
        EXPECT_EQ(st().reconnectAttempt, 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return trafficReaches({&s1, &s2}) == &s2; }, 5000));
        await(controller->disconnect());
    }
}

// Kill switch: xray dies and never starts again. Through every back-off wait sing-box (the adapter) stays
// up, so nothing leaves outside the tunnel; only giving up takes it down.
TEST_F(StandInTest, TheKillSwitchKeepsTheAdapterThroughEveryWaitUntilGivingUp)
{
    FakeServer s1;
    const VpnKey key = keyWith({serverFor(1, u("🇩🇪 Germany"), s1)});
    start(key);
    SettingsRepositoryImpl settingsRepository(*storage, [] { return u("en"); });
    SettingsNotifier settings(settingsRepository);
    await(settings.loaded());
    await(settings.setKillSwitch(true));
    controller->followSettings(settings);
    await(controller->connect(key));
    ASSERT_EQ(st().status, VpnConnectionStatus::connected);
    const qint64 singBox = service->singBoxPid();

    qputenv("KELVO_XRAY_EXIT_AFTER_MS", "0"); // every xray started from now on ends at once
    ::kill(pid_t(service->xrayPid()), SIGKILL);
    ASSERT_TRUE(QTest::qWaitFor([&] { return clock->pending(); }, 5000));
    int waits = 0;
    while (clock->pending()) {
        ++waits;
        EXPECT_TRUE(service->adapterHeld()) << "wait " << waits;
        EXPECT_EQ(service->singBoxPid(), singBox) << "wait " << waits;
        ASSERT_FALSE(isGone(singBox)) << "wait " << waits << "\n" << log().toStdString();
        EXPECT_EQ(st().status, VpnConnectionStatus::disconnected);
        const size_t before = clock->waits.size();
        clock->fire();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return clock->waits.size() > before || st().drop == VpnConnectionDrop::gaveUp; }, 5000))
            << log().toStdString();
    }
    EXPECT_EQ(st().drop, VpnConnectionDrop::gaveUp);
    EXPECT_EQ(waits, int(clock->waits.size()));
    EXPECT_GT(waits, 20);
    EXPECT_TRUE(QTest::qWaitFor([&] { return isGone(singBox); }, 8000));
    EXPECT_FALSE(service->adapterHeld());
}

// With xray stopped (hung, not dead) nothing passes; the window must not keep saying "connected".
TEST_F(StandInTest, AFrozenXrayIsCaughtByTheChecksAndEndedBeforeTheReconnect)
{
    ProbeServer target; // the key's server answers the probe, so the check's way is the tunnel's
    VlessStatic s = server(1, u("🇩🇪 Germany"));
    s.port = target.server.serverPort();
    const VpnKey key = keyWith({s});
    const quint16 capture = freePort();
    qputenv("KELVO_SINGBOX_CAPTURE_PORT", QByteArray::number(capture));
    qputenv("KELVO_XRAY_FREEZE_AFTER_MS", "2500");
    start(key, {}, {150ms, 400ms, 1h}, QUrl(QStringLiteral("http://127.0.0.1:%1/generate_204").arg(capture)));
    await(controller->connect(key));
    qunsetenv("KELVO_XRAY_FREEZE_AFTER_MS");
    ASSERT_EQ(st().status, VpnConnectionStatus::connected);
    ASSERT_TRUE(QTest::qWaitFor([&] { return st().isAlive; }, 2500)) << "the probe never passed the tunnel";
    const qint64 frozen = service->xrayPid();

    ASSERT_TRUE(QTest::qWaitFor([&] { return st().notResponding; }, 8000));
    EXPECT_TRUE(isStopped(frozen));
    EXPECT_EQ(st().status, VpnConnectionStatus::connected);
    EXPECT_FALSE(st().isAlive);
    EXPECT_EQ(st().reconnectAttempt, 1);

    clock->fire();
    ASSERT_TRUE(QTest::qWaitFor([&] { return st().status == VpnConnectionStatus::connected && st().isAlive; }, 8000))
        << log().toStdString();
    EXPECT_TRUE(isGone(frozen));
    EXPECT_NE(service->xrayPid(), frozen);
    EXPECT_FALSE(st().notResponding);
}

// sing-box's clash API counts every connection it routes: the application's one to xray and xray's own
// one to the server carry the same bytes. The state shows the user's traffic once, and nothing at rest.
TEST_F(StandInTest, SpeedFollowsTheBytesTheCaptureProgramRelays)
{
    QTcpServer echo;
    ASSERT_TRUE(echo.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&echo, &QTcpServer::newConnection, [&echo] {
        while (QTcpSocket *socket = echo.nextPendingConnection())
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->write(socket->readAll()); });
    });
    VlessStatic s = server(1, u("🇩🇪 Germany"));
    s.port = echo.serverPort();
    const VpnKey key = keyWith({s});
    const quint16 capture = freePort();
    qputenv("KELVO_SINGBOX_CAPTURE_PORT", QByteArray::number(capture));
    start(key, {}, {1h, 2000ms, 1h});
    await(controller->connect(key));
    ASSERT_EQ(st().status, VpnConnectionStatus::connected);

    qint64 up = 0, down = 0;
    QObject::connect(controller.get(), &StateNotifierBase::stateChanged, [&] {
        up += std::max<qint64>(st().speedUp, 0);
        down += std::max<qint64>(st().speedDown, 0);
    });
    // The programs run once connected; xray may still be opening its SOCKS port on a busy machine.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QTcpSocket socks;
            socks.connectToHost(QHostAddress::LocalHost, quint16(*service->socksPort()));
            return socks.waitForConnected(200);
        },
        3000));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, capture);
    ASSERT_TRUE(client.waitForConnected(3000));
    const QByteArray payload(200'000, 'x');
    client.write(payload);
    QByteArray back;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            back += client.readAll();
            return back.size() >= payload.size();
        },
        10000));
    // The figures are rates over the time between two reads (a second and a little more), so their sum
    // comes close to the bytes sent; counting xray's own connection too would double it.
    const qint64 nearly = payload.size() * 9 / 10;
    ASSERT_TRUE(QTest::qWaitFor([&] { return up >= nearly && down >= nearly; }, 4000)) << up << " " << down;
    EXPECT_LE(up, payload.size() * 11 / 10);
    EXPECT_LE(down, payload.size() * 11 / 10);
    // At rest the figures fall to zero and stay there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return st().speedUp == 0 && st().speedDown == 0; }, 4000));
    QSignalSpy quiet(controller.get(), &StateNotifierBase::stateChanged);
    EXPECT_FALSE(quiet.wait(2500));
}

// sing-box opens its API only once the TUN and its routes are up, seconds after it started: the speed is
// unknown ("—") until then, and read as soon as the API answers.
TEST_F(StandInTest, SpeedIsUnknownUntilTheCaptureProgramsApiOpens)
{
    qputenv("KELVO_SINGBOX_CLASH_DELAY_MS", "2500");
    const auto unset = qScopeGuard([] { qunsetenv("KELVO_SINGBOX_CLASH_DELAY_MS"); });
    const VpnKey key = keyWith({server(1, u("🇩🇪 Germany"))});
    start(key, {}, {1h, 2000ms, 1h});
    await(controller->connect(key));
    ASSERT_EQ(st().status, VpnConnectionStatus::connected);
    EXPECT_EQ(st().speedDown, -1);
    EXPECT_EQ(st().speedUp, -1);
    // Several reads fail before the API opens; the meter keeps trying.
    QTest::qWait(1500);
    EXPECT_EQ(st().speedDown, -1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return st().speedDown == 0 && st().speedUp == 0; }, 8000))
        << st().speedDown << " " << st().speedUp;
}

// The calls go through the xray API module, loaded by the first of them. Without the module every
// call fails with the loader's reason; once it is there the calls reach gRPC (here a port nobody
// listens on: gRPC's own "unavailable").
TEST(XrayApiModule, AMissingModuleFailsEachCallWithItsReasonAndAPresentOneServesThem)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    const std::unique_ptr<XrayApiAccess> api = XrayApiAccess::overGrpc();
    const int nobody = NetworkUtils::findFreePorts().value(0);
    const auto failure = [&](bool release) -> std::string {
        try {
            if (release)
                await(api->overrideTarget(nobody, QString()));
            else
                await(api->fetchDelays(nobody));
        } catch (const std::exception &e) {
            return e.what();
        }
        return "no failure";
    };

    XrayApiAccess::setModuleFolder(empty.path());
    for (bool release : {false, true}) {
        const std::string why = failure(release);
        EXPECT_NE(why.find("the xray API module could not be loaded"), std::string::npos) << why;
        EXPECT_NE(why.find(kelvoXrayGrpcModuleFile), std::string::npos) << why;
    }

    XrayApiAccess::setModuleFolder(QStringLiteral(KELVO_BINARY_DIR "/bin"));
    for (bool release : {false, true}) {
        const std::string why = failure(release);
        EXPECT_NE(why.find("xray API error 14"), std::string::npos) << why;
    }
}

} // namespace
