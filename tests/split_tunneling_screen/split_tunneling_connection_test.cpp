// The whole path of an added application: picked on the list screen, then a connection through the real
// VPN service, which writes the sing-box configuration and runs the devkit's sing-box (which refuses any
// field sing-box does not know) and xray as child processes.

#include "split_tunneling_screen_fixture.h"

#include "core/utils/json.h"
#include "platform/stale_adapters.h"
#include "platform/vpn_service_impl.h"

#include <QTcpServer>

namespace {

// Reports no leftover adapters and removes nothing, so the real service can go through its cleanup
// without touching the network adapters of the machine the test runs on.
class NoStaleAdapters : public StaleAdapters
{
public:
    QCoro::Task<int> count() override { co_return 0; }
    QCoro::Task<> remove() override { co_return; }
};

class SplitTunnelingConnectionTest : public SplitTunnelingScreenTest
{
protected:
    // Replaces the fixture's recording service, so the fixture's vpn pointer stays null in these
    // tests and real is the one to use.
    std::unique_ptr<VpnService> createVpnService() override
    {
        VpnServiceOptions o;
        o.xrayProgram = devkitDir() + QStringLiteral("/xray/xray");
        o.singBoxProgram = devkitDir() + QStringLiteral("/sing-box/sing-box");
        o.staleAdapters = std::make_shared<NoStaleAdapters>();
        o.dataDir = [d = runtime()]() -> QCoro::Task<QString> {
            QDir().mkpath(d);
            co_return d;
        };
        o.permission = [] { return true; };
        o.assignToJobObject = [](qint64) {};
        o.stopSingBox = [] {};
        o.settleTime = std::chrono::milliseconds(300);
        o.probeUrl = QStringLiteral("http://127.0.0.1/generate_204");
        auto service = std::make_unique<VpnServiceImpl>(o);
        // A borrowed pointer: ownership leaves with the returned unique_ptr, so real must not be
        // used once the container has been reset.
        real = service.get();
        return service;
    }
    void TearDown() override
    {
        // The connection has to end before the base class resets the container it lives in. The
        // container is still null when SetUp stopped at its first assertion, hence the check.
        if (container && connection().state().status != VpnConnectionStatus::disconnected)
            await(connection().disconnect());
        SplitTunnelingScreenTest::TearDown();
    }
    QString runtime() const { return dir.filePath(QStringLiteral("runtime")); }

    VpnServiceImpl *real = nullptr;
};

TEST_F(SplitTunnelingConnectionTest, AnAddedApplicationReachesTheCaptureProgramsRules)
{
    QTcpServer server; // the VLESS server the key names: only its port matters here
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    ASSERT_TRUE(await(keys().addKey(QStringLiteral("vless://0b6f8c1e-4d2a-4a57-9a31-000000000001@127.0.0.1:%1"
                                                   "?security=reality&pbk=F7Zzs5evz6n6EPxLbf4h1HjcoNGD2B7ZA8So-Ok2-A0&"
                                                   "sid=01&sni=www.example.com&type=tcp#Local")
                                        .arg(server.serverPort()))));

    SplitTunnelingAppListViewModel bypassed;
    handOver(bypassed);
    bypassed.setBypassed(true);
    QList<std::optional<QString>> answers{program(u"opt/Media Player/mpv"_qs).toLocalFile()};
    bypassed.setPicker(std::make_unique<QueuedAppPicker>(&answers));
    QSignalSpy added(&bypassed, &SplitTunnelingAppListViewModel::addFinished);
    bypassed.addApp();
    // The signal may already have come during addApp(), and wait() only sees later ones, so the
    // count is looked at first.
    ASSERT_TRUE(added.count() > 0 || added.wait(5000));
    ASSERT_EQ(split().state().bypassedApps, QStringList{u"mpv"_qs});

    SplitTunnelingSettingsViewModel settingsVm;
    handOver(settingsVm);
    // The order matters: switching on is refused while both lists are empty, and the mode cannot
    // be changed while split tunnelling is off. So the application comes first, then the switch,
    // then the mode.
    settingsVm.setEnabled(true);
    ASSERT_TRUE(waitFor([&] { return settingsVm.enabled(); }));
    settingsVm.setBypassMode(true);
    ASSERT_TRUE(waitFor([&] { return settingsVm.bypassMode(); }));

    await(connection().connect(keys().state().keys.at(0)));
    ASSERT_EQ(connection().state().status, VpnConnectionStatus::connected)
        << connection().state().errorText().toStdString();
    // Still up a moment later: the stand-in did not refuse the configuration and end.
    QTest::qWait(300);
    EXPECT_EQ(connection().state().status, VpnConnectionStatus::connected);
    EXPECT_NE(real->singBoxPid(), 0);

    const Json config = Json::parse(readFile(runtime() + u"/singconfig.json"_qs).toStdString());
    const Json &rules = config["route"]["rules"];
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_EQ(rules[1]["action"], "hijack-dns");
    // The rule holds the bare file name, not the picked path with its folder "Media Player".
    // Traffic of mpv goes out directly, and what no rule catches falls to the final outbound,
    // socks-out. The DNS rule below has to name the same program, so that its lookups are told
    // apart as well.
    EXPECT_EQ(rules[2]["process_name"], Json::array({"mpv"}));
    EXPECT_EQ(rules[2]["outbound"], "direct");
    EXPECT_EQ(config["route"]["final"], "socks-out");
    EXPECT_EQ(config["dns"]["rules"][0]["process_name"], Json::array({"mpv"}));
}

} // namespace
