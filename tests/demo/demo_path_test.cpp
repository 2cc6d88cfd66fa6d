// The demo as a user walks it: the real window over the container, the devkit service with the demo
// subscription, xray and sing-box stand-ins as child processes and the demo's loopback servers.

#include "demo_environment.h"
#include "shell_fixture.h"
#include "window_items.h"

#include "app/app_shell.h"
#include "app/windows_startup_gate.h"
#include "core/config/program_settings.h"
#include "core/router/app_router.h"
#include "data/datasources/local/storage_datasource.h"
#include "platform/kelvo_dll.h"
#include "platform/vpn_service_impl.h"
#include "presentation/providers/di/providers.h"
#include "presentation/providers/vpn/connection_provider.h"
#include "presentation/providers/vpn/vpn_keys_provider.h"

#include <QFileInfo>
#include <QNetworkProxy>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>
#include <QUuid>

using namespace std::chrono_literals;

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
        ProgramSettings::setInstance(
            demo->programSettings(ProgramSettings::load(home.filePath(QStringLiteral("none")))));
        KelvoDll::setLibraryPathForTests(QStringLiteral(KELVO_BINARY_DIR "/bin/lib_win/libkelvovpn.so"));

        container = std::make_unique<ProviderContainer>();
        demo->prepareContainer(*container, home.filePath(QStringLiteral("store")));
        shell = std::make_unique<AppShell>();
        await(bootstrap(*container, *shell));
        shell->attach(*container, 10);
        shell->gate()->setQuitDelay(0ms);
        QObject::connect(shell->gate(), &WindowsStartupGate::exitRequested, shell.get(),
                         [this](int code) { exitCodes.push_back(code); });
        DemoEnvironment::prepareWindow(*shell);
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
                                      quint16(demo->vpnService()->socksPort().value_or(0)),
                                      demo->vpnService()->localAccess().socksUser,
                                      demo->vpnService()->localAccess().socksPassword));
        client.connectToHost(QStringLiteral("www.example.com"), 80);
        if (!QTest::qWaitFor([&] { return client.state() == QAbstractSocket::ConnectedState; }, 5000))
            return {-1, {}};
        const QByteArray marker = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
        client.write("GET /" + marker + " HTTP/1.1\r\nHost: www.example.com\r\n\r\n");
        QByteArray answer;
        (void)QTest::qWaitFor(
            [&] {
                answer += client.readAll();
                return answer.contains("\r\n\r\n") && answer.endsWith('\n');
            },
            5000);
        return {demo->serverThatReceived(marker), answer};
    }

    QQuickItem *item(const char *objectName) const
    {
        return window_items::find(shell->window()->contentItem(), objectName);
    }
    QString text(const char *objectName) const
    {
        QQuickItem *i = item(objectName);
        return i ? i->property("text").toString() : QString();
    }
    void click(QQuickItem *target) { window_items::click(shell->window(), target); }
    // The locations list's row of the server titled `title`; null while it is not shown.
    QQuickItem *serverRow(const QString &title) const
    {
        for (QQuickItem *row : window_items::all(shell->window()->contentItem(), "serverRow"))
            if (row->property("serverTitle").toString() == title)
                return row;
        return nullptr;
    }
    bool waitForLocation(const QString &location)
    {
        return QTest::qWaitFor([&] { return shell->router()->location() == location; }, 5000);
    }

    void saveScreenshot(const QString &state)
    {
        QDir().mkpath(QStringLiteral(KELVO_SCREENSHOT_DIR));
        QTest::qWait(50); // let the last change reach the screen
        const QImage image = shell->window()->grabWindow();
        ASSERT_FALSE(image.isNull());
        ASSERT_TRUE(image.save(QStringLiteral(KELVO_SCREENSHOT_DIR "/demo_") + state + QStringLiteral("_en.png")));
    }

    std::unique_ptr<DemoEnvironment> demo;
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<AppShell> shell;
    std::vector<int> exitCodes;
};

TEST_F(DemoPathTest, AddConnectChooseServerBackToAutomaticDisconnect)
{
    ASSERT_TRUE(shell->window());
    EXPECT_TRUE(shell->window()->isVisible());
    EXPECT_EQ(shell->window()->title(), QStringLiteral("Kelvo VPN — demo"));

    // A start without keys lands on the ways of adding one; "enter key manually" opens the add page,
    // where the demo key is pasted. The first key leads home.
    ASSERT_TRUE(waitForLocation(QStringLiteral("/auth")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("manualKeyButton"); }, 5000));
    EXPECT_FALSE(item("closeButton")); // nothing to go back to
    click(item("manualKeyButton"));
    ASSERT_TRUE(waitForLocation(QStringLiteral("/keys/add")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("keyInput") && item("saveButton"); }, 5000));
    item("keyInput")->setProperty("text", demo->demoKeyLink());
    click(item("saveButton"));
    ASSERT_TRUE(waitForLocation(QStringLiteral("/home")))
        << shell->router()->location().toStdString() << " keys=" << keys().state().keys.size();
    ASSERT_EQ(keys().state().keys.size(), 1);
    EXPECT_EQ(key().subscriptionLink, demo->demoKeyLink());
    ASSERT_EQ(key().vlessStatics.size(), demo->servers().size());
    for (int i = 0; i < demo->servers().size(); ++i)
        EXPECT_EQ(key().vlessStatics[i].title, demo->servers()[i].title);
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("connectButton"); }, 5000));
    EXPECT_EQ(text("statusText"), QStringLiteral("disconnected"));

    // The big button connects with the default key: both stand-ins run and the demo servers' delays
    // arrive, the one that is down measured unreachable.
    click(item("connectButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return connection().state().status == VpnConnectionStatus::connected; }, 10000))
        << connection().state().errorText().toStdString();
    ASSERT_TRUE(demo->vpnService());
    const VpnServiceImpl *vpn = demo->vpnService();
    EXPECT_TRUE(QTest::qWaitFor([&] { return text("statusText") == QStringLiteral("connected"); }, 3000));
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
    saveScreenshot(QStringLiteral("connected"));

    // The location bar leads to the locations while connected. A manual choice there: stored in the
    // key, forced on xray's balancer, and traffic reaches that server.
    EXPECT_TRUE(item("locationAuto"));
    click(item("locationBarArea"));
    ASSERT_TRUE(waitForLocation(QStringLiteral("/locations")));
    const VlessStatic server = key().vlessStatics[chosen];
    ASSERT_TRUE(QTest::qWaitFor([&] { return serverRow(server.title); }, 5000));
    click(serverRow(server.title));
    ASSERT_TRUE(QTest::qWaitFor([&] { return connection().state().currentLocation == server; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return key().currentVlessStatic == server; }, 3000));
    shell->router()->pop();
    ASSERT_TRUE(waitForLocation(QStringLiteral("/home")));
    EXPECT_EQ(connection().state().currentLocation, server);
    EXPECT_TRUE(QTest::qWaitFor([&] { return text("locationTitle") == QStringLiteral("Netherlands 2"); }, 3000))
        << text("locationTitle").toStdString();
    EXPECT_FALSE(item("locationAuto"));
    EXPECT_EQ(connection().state().error, std::nullopt);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto [reached, answer] = request();
        EXPECT_EQ(reached, chosen);
        EXPECT_TRUE(answer.contains("Kelvo demo server: Netherlands 2")) << answer.toStdString();
    }
    saveScreenshot(QStringLiteral("manual_choice"));

    // Back to automatic choice: the override is released, so with the chosen server gone the balancer
    // carries traffic to another live server (a forced target would still be tried and fail).
    click(item("locationBarArea"));
    ASSERT_TRUE(waitForLocation(QStringLiteral("/locations")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("autoRow"); }, 5000));
    click(item("autoRow"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !connection().state().currentLocation; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !key().currentVlessStatic; }, 3000));
    shell->router()->pop();
    ASSERT_TRUE(waitForLocation(QStringLiteral("/home")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return item("locationAuto"); }, 3000));
    EXPECT_EQ(connection().state().error, std::nullopt);
    ASSERT_TRUE(demo->setServerUp(chosen, false));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ping(chosen).value_or(0) >= kUnreachablePing; }, 15000));
    const auto [reached, answer] = request();
    EXPECT_GE(reached, 0);
    EXPECT_NE(reached, chosen);
    EXPECT_TRUE(answer.contains("Kelvo demo server: ")) << answer.toStdString();

    // The button again: both programs stop and the connection is back at its initial state.
    click(item("connectButton"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return connection().state().status == VpnConnectionStatus::disconnected; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return text("statusText") == QStringLiteral("disconnected"); }, 3000));
    EXPECT_EQ(connection().state().error, std::nullopt);
    EXPECT_EQ(vpn->xrayPid(), 0);
    EXPECT_EQ(vpn->singBoxPid(), 0);

    // Closing the demo's window ends the program (the demo keeps nothing running in the tray).
    shell->window()->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !exitCodes.empty(); }, 5000));
    EXPECT_EQ(exitCodes, std::vector<int>{0});
}

} // namespace

namespace {

// The demo program as scripts/run.sh --demo starts it, under a home of the test's own that already
// holds a user's store.
TEST(DemoProgram, KeepsToItsOwnFolderAndTakesItsServiceAlongWhenItEnds)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString userFolder = home.filePath(QStringLiteral(".local/share/Kelvo/Kelvo VPN"));
    const QString userStore = userFolder + QLatin1Char('/') + QLatin1String(StorageDataSourceImpl::fileName);
    ASSERT_TRUE(QDir().mkpath(userFolder));
    const QByteArray stored = R"({"vpn-keys-new": ["the user's own key"]})";
    writeFile(userStore, stored);

    QProcess demo;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    demo.setProcessEnvironment(env);
    demo.setWorkingDirectory(QFileInfo(QStringLiteral(KELVO_DEMO_PROGRAM)).absolutePath());
    demo.start(QStringLiteral(KELVO_DEMO_PROGRAM), {});
    ASSERT_TRUE(demo.waitForStarted(5000));

    // It prints the key to paste; the service it started serves that subscription.
    static const QRegularExpression keyLine(QStringLiteral(R"(demo key[^:]*: (http://([\d.]+):(\d+)/sub/demo))"));
    QString out;
    QRegularExpressionMatch key;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            out += QString::fromUtf8(demo.readAllStandardOutput());
            key = keyLine.match(out);
            return key.hasMatch();
        },
        15000))
        << out.toStdString();
    const QString host = key.captured(2);
    const quint16 port = key.captured(3).toUShort();
    auto get = [&](const QString &path) -> QByteArray {
        QTcpSocket socket;
        socket.connectToHost(host, port);
        if (!socket.waitForConnected(3000))
            return {};
        socket.write("GET " + path.toUtf8() + " HTTP/1.1\r\nHost: " + host.toUtf8() + "\r\nConnection: close\r\n\r\n");
        QByteArray answer;
        while (socket.waitForReadyRead(3000))
            answer += socket.readAll();
        return answer;
    };
    const QByteArray answer = get(QStringLiteral("/sub/demo"));
    ASSERT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.toStdString();
    const QByteArray body = QByteArray::fromBase64(answer.mid(answer.indexOf("\r\n\r\n") + 4));
    EXPECT_EQ(body.count("vless://"), 8) << body.toStdString();

    // The window comes up with its log and runtime in the demo's folder, never the user's.
    const QString demoLog = home.filePath(QStringLiteral(".local/share/Kelvo/Kelvo VPN Demo/app.log"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return readFile(demoLog).contains("Инициализация завершена"); }, 15000));
    EXPECT_EQ(readFile(userStore), stored);
    EXPECT_EQ(QDir(userFolder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{QLatin1String(StorageDataSourceImpl::fileName)});

    // However the program ends, its service does not outlive it.
    demo.kill();
    ASSERT_TRUE(demo.waitForFinished(5000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            QTcpSocket probe;
            probe.connectToHost(host, port);
            return !probe.waitForConnected(500);
        },
        10000));
}

} // namespace
