// The demo as a user walks it: the real window over the container, the devkit service with the demo
// subscription, xray and sing-box stand-ins as child processes and the demo's loopback servers.

#include "demo_environment.h"
#include "shell_fixture.h"

#include "app/app_shell.h"
#include "core/config/program_settings.h"
#include "platform/kelvo_dll.h"
#include "platform/vpn_service_impl.h"
#include "presentation/providers/di/providers.h"
#include "presentation/providers/vpn/connection_provider.h"
#include "presentation/providers/vpn/vpn_keys_provider.h"

#include <QNetworkProxy>
#include <QQuickWindow>
#include <QTcpSocket>
#include <QTest>
#include <QUuid>

namespace {

class DemoPathTest : public ShellFixture
{
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        // The stand-in measures every 200 ms instead of xray's configured interval.
        qputenv("KELVO_XRAY_PROBE_INTERVAL_MS", "200");
        demo = std::make_unique<DemoEnvironment>(devkitDir());
        ASSERT_TRUE(demo->start()) << demo->errorString().toStdString();
        ProgramSettings::setInstance(demo->programSettings(ProgramSettings::load(home.filePath(QStringLiteral("none")))));
        KelvoDll::setLibraryPathForTests(QStringLiteral(KELVO_BINARY_DIR "/bin/lib_win/libkelvovpn.so"));

        container = std::make_unique<ProviderContainer>();
        container->setDataDirectory(home.filePath(QStringLiteral("store")));
        container->overrideWith<VpnService>([this](ProviderContainer &c) {
            auto service = std::make_unique<VpnServiceImpl>(demo->vpnServiceOptions(c.programSettingsProvider()));
            vpn = service.get();
            return service;
        });
        shell = std::make_unique<AppShell>();
        await(bootstrap(*container, *shell));
        shell->attach(*container, 10);
        await(container->vpnKeysProvider().loaded());
    }

    void TearDown() override
    {
        if (container && container->has<ConnectionNotifier>()
            && container->connectionProvider().state().status != VpnConnectionStatus::disconnected)
            await(container->connectionProvider().disconnect());
        shell.reset();
        container.reset();
        demo.reset();
        ProgramSettings::setInstance(ProgramSettings::load(home.filePath(QStringLiteral("none"))));
        qunsetenv("KELVO_XRAY_PROBE_INTERVAL_MS");
        ShellFixture::TearDown();
    }

    VpnKeysNotifier &keys() { return container->vpnKeysProvider(); }
    ConnectionNotifier &connection() { return container->connectionProvider(); }
    VpnKey key() const { return container->vpnKeysProvider().state().keys.value(0); }

    int serverIndex(const QString &titleStart) const
    {
        for (int i = 0; i < demo->servers().size(); ++i)
            if (demo->servers()[i].title.startsWith(titleStart))
                return i;
        return -1;
    }
    std::optional<int> ping(int index) const { return key().vlessStatics.value(index).ping; }

    // An HTTP request through the tunnel's local SOCKS inbound: which demo server it reached (-1: none)
    // and what that server answered.
    std::pair<int, QByteArray> request()
    {
        QTcpSocket client;
        client.setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"),
                                      quint16(vpn->socksPort().value_or(0))));
        client.connectToHost(QStringLiteral("www.example.com"), 80);
        if (!QTest::qWaitFor([&] { return client.state() == QAbstractSocket::ConnectedState; }, 5000))
            return {-1, {}};
        const QByteArray marker = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
        client.write("GET /" + marker + " HTTP/1.1\r\nHost: www.example.com\r\n\r\n");
        QByteArray answer;
        (void)QTest::qWaitFor([&] {
            answer += client.readAll();
            return answer.contains("\r\n\r\n") && answer.endsWith('\n');
        }, 5000);
        return {demo->serverThatReceived(marker), answer};
    }

    std::unique_ptr<DemoEnvironment> demo;
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<AppShell> shell;
    VpnServiceImpl *vpn = nullptr;
};

TEST_F(DemoPathTest, AddConnectChooseServerBackToAutomaticDisconnect)
{
    ASSERT_TRUE(shell->window());
    EXPECT_TRUE(shell->window()->isVisible());

    // The demo key, added through the keys state from the demo service's subscription.
    ASSERT_TRUE(await(keys().addKey(demo->demoKeyLink())));
    ASSERT_EQ(keys().state().keys.size(), 1);
    EXPECT_EQ(key().subscriptionLink, demo->demoKeyLink());
    ASSERT_EQ(key().vlessStatics.size(), demo->servers().size());
    for (int i = 0; i < demo->servers().size(); ++i)
        EXPECT_EQ(key().vlessStatics[i].title, demo->servers()[i].title);

    // Connect with the default key: both stand-ins run and the demo servers' delays arrive, the one
    // that is down measured unreachable.
    await(connection().connect(*keys().state().defaultKey()));
    ASSERT_EQ(connection().state().status, VpnConnectionStatus::connected)
        << connection().state().errorMessage.value_or(QString()).toStdString();
    EXPECT_NE(vpn->xrayPid(), 0);
    EXPECT_NE(vpn->singBoxPid(), 0);
    const int down = serverIndex(QStringLiteral("Singapore"));
    const int chosen = serverIndex(QStringLiteral("Netherlands"));
    ASSERT_GE(down, 0);
    ASSERT_GE(chosen, 0);
    ASSERT_FALSE(demo->servers()[down].up);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ping(chosen) && ping(down); }, 15000));
    EXPECT_LT(ping(chosen).value_or(kUnreachablePing), kUnreachablePing);
    EXPECT_GE(ping(down).value_or(0), kUnreachablePing);

    // A manual choice: stored in the key, forced on xray's balancer, and traffic reaches that server.
    const VlessStatic server = key().vlessStatics[chosen];
    await(keys().updateKey(key().copyWith({.currentVlessStatic = std::optional<VlessStatic>(server)})));
    await(connection().changeLocation(server));
    EXPECT_EQ(connection().state().currentLocation, server);
    EXPECT_EQ(connection().state().errorMessage, std::nullopt);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto [reached, answer] = request();
        EXPECT_EQ(reached, chosen);
        EXPECT_TRUE(answer.contains("Kelvo demo server: Netherlands 2")) << answer.toStdString();
    }

    // Back to automatic choice: the override is released, so with the chosen server gone the balancer
    // carries traffic to another live server (a forced target would still be tried and fail).
    await(keys().updateKey(key().copyWith({.currentVlessStatic = std::optional<VlessStatic>()})));
    await(connection().resetLocationToAuto());
    EXPECT_EQ(connection().state().currentLocation, std::nullopt);
    EXPECT_EQ(connection().state().errorMessage, std::nullopt);
    ASSERT_TRUE(demo->setServerUp(chosen, false));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ping(chosen).value_or(0) >= kUnreachablePing; }, 15000));
    const auto [reached, answer] = request();
    EXPECT_GE(reached, 0);
    EXPECT_NE(reached, chosen);
    EXPECT_TRUE(answer.contains("Kelvo demo server: ")) << answer.toStdString();

    // Disconnect: both programs stop and the connection is back at its initial state.
    await(connection().disconnect());
    EXPECT_EQ(connection().state().status, VpnConnectionStatus::disconnected);
    EXPECT_EQ(connection().state().errorMessage, std::nullopt);
    EXPECT_EQ(vpn->xrayPid(), 0);
    EXPECT_EQ(vpn->singBoxPid(), 0);
}

} // namespace
