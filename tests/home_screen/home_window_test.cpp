/*
 * Drives the assembled home window by clicking its items and waiting on router, connection state
 * and item text, so provider logic and QML are tested together. SetUp replaces only the connection
 * controller's factory, start() then boots the shell, adds keys and attaches the window, and the
 * helpers look items up by object name. Scenarios steer the outside world through the scripted VPN
 * service and xray object, and check both the calls received and what the window shows. State
 * changes reach the window through the event loop, so a check that follows an action generally
 * waits for its result first.
 */
#include "app/app_shell.h"
#include "app/bootstrap.h"
#include "app/windows_startup_gate.h"
#include "core/router/app_router.h"
#include "presentation/providers/di/providers.h"
#include "presentation/providers/settings/settings_provider.h"
#include "window_items.h"

#include "connection_fixture.h"
#include "screen_window_fixture.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace {

// Delay entered for a server that counts as down in the fallback scenario, against 120 for the one
// that still answers.
constexpr qint64 down = 99999999;

// The real window as the program starts it, offscreen, with the test's VPN service and xray API under
// the real connection controller.
class HomeWindowTest : public ScreenWindowFixture
{
protected:
    // The override has to be registered before anything asks for the connection provider, because
    // start() brings up a window that uses it.
    void SetUp() override
    {
        // The base fixture goes first: the override below is registered on its container.
        ScreenWindowFixture::SetUp();
        container->overrideWith<ConnectionNotifier>([this](ProviderContainer &c) {
            auto api = std::make_unique<ScriptedXray>();
            // The raw pointer is taken before the move, since api is null afterwards. Until the
            // container runs this factory, xray stays null.
            xray = api.get();
            return std::make_unique<ConnectionNotifier>(c.vpnServiceProvider(), c.vpnKeysProvider(),
                                                        c.splitTunnelingProvider(), std::move(api),
                                                        ConnectionNotifier::Timing{1h, 300ms, 20ms}, QUrl());
        });
    }

    // Brings the window to a usable home screen with the given keys, in list order, so links[0]
    // becomes key(0). It returns void because ASSERT_TRUE leaves the function with a bare return.
    void start(const QStringList &links)
    {
        bootstrapShell();
        for (const QString &link : links)
            ASSERT_TRUE(await(container->vpnKeysProvider().addKey(link)));
        // Keys are stored before the window is attached, so home comes up with them present. The
        // wait needs both the route and the button, as the route can change before the page's
        // items exist.
        shell->attach(*container, 10);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return shell->router()->location() == u("/home") && item("connectButton"); }, 5000));
    }

    // Builds a distinct link per n: link(1, …) has host s1.example and an id ending in 1. n should
    // be one digit, which keeps the id's last group at twelve. The encoded title is appended after
    // arg(), because its percent sequences could otherwise be taken for place markers.
    static QString link(int n, const QString &title)
    {
        return QStringLiteral("vless://"
                              "0b6f8c1e-4d2a-4a57-9a31-00000000000%1@s%1.example:443?security=reality&pbk="
                              "F7Zzs5evz6n6EPxLbf4h1HjcoNGD2B7ZA8So-Ok2-A0"
                              "&sid=01&sni=www.example.com&type=tcp#")
                   .arg(n)
               + QString::fromUtf8(QUrl::toPercentEncoding(title));
    }

    VpnKeysNotifier &keys() { return container->vpnKeysProvider(); }
    ConnectionNotifier &connection() { return container->connectionProvider(); }
    // Returns a copy, so an edit takes effect only when it is passed back through updateKey. The
    // index must exist.
    VpnKey key(int index = 0) { return keys().state().keys.at(index); }

    // Gives null when the window has no such item, which the tests use to assert that something is
    // not shown. Valid only after start() has created the window.
    QQuickItem *item(const char *objectName) const
    {
        return window_items::find(shell->window()->contentItem(), objectName);
    }
    // A missing item and an item with empty text both read as an empty string, so absence is
    // checked with item() instead.
    QString text(const char *objectName) const
    {
        QQuickItem *i = item(objectName);
        return i ? i->property("text").toString() : QString();
    }

    // Polls the controller's state, not the window, for up to 3 s while events run. It returns
    // false on timeout, and the displayed text may still need its own wait.
    bool waitForStatus(VpnConnectionStatus status)
    {
        return QTest::qWaitFor([&] { return connection().state().status == status; }, 3000);
    }

    // Saves one picture per state and language, for example home_connecting_en.png. The directory
    // macro must be a string literal, since it is joined to the file name at compile time.
    void screenshot(const QString &state, const QString &lang)
    {
        QDir().mkpath(QStringLiteral(KELVO_SCREENSHOT_DIR));
        QTest::qWait(300); // the disc's colour change and the pictures
        const QImage image = shell->window()->grabWindow();
        ASSERT_FALSE(image.isNull());
        ASSERT_TRUE(image.save(QStringLiteral(KELVO_SCREENSHOT_DIR "/home_") + state + QLatin1Char('_') + lang
                               + QStringLiteral(".png")));
    }

    // Not owned: the notifier holds the object, so the pointer is good only as long as that
    // notifier lives.
    ScriptedXray *xray = nullptr;
};

TEST_F(HomeWindowTest, TapsConnectAndDisconnect)
{
    start({link(1, u("🇩🇪 Germany 1"))});
    EXPECT_EQ(text("statusText"), u("disconnected"));
    EXPECT_FALSE(item("serverAddress"));

    click(item("connectButton"));
    ASSERT_TRUE(waitForStatus(VpnConnectionStatus::connected));
    // Fatal on a wrong count, because the next line indexes the first entry.
    ASSERT_EQ(vpn->connects.size(), 1u);
    EXPECT_EQ(vpn->connects[0].key.id, key().id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return text("statusText") == u("connected"); }, 2000));
    EXPECT_EQ(text("serverAddress"), u("s1.example:443"));
    EXPECT_EQ(text("maskLine"), u("Masked: www.example.com"));
    EXPECT_EQ(text("locationTitle"), u("Germany 1"));
    EXPECT_TRUE(item("locationAuto"));

    // The refresh button runs the keys list's refresh: the key the tunnel runs on is connected again.
    click(item("refreshButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return vpn->connects.size() == 2u; }, 3000));
    EXPECT_EQ(vpn->connects[1].key.id, key().id);
    ASSERT_TRUE(waitForStatus(VpnConnectionStatus::connected));

    // The bar leads to the locations while connected.
    click(item("locationBarArea"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->router()->location() == u("/locations"); }, 2000));
    shell->router()->pop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->router()->location() == u("/home"); }, 2000));

    // The same button that connected now disconnects. The counter stands at 1 for the whole test,
    // so the refresh above did not add to it.
    click(item("connectButton"));
    ASSERT_TRUE(waitForStatus(VpnConnectionStatus::disconnected));
    EXPECT_EQ(vpn->disconnects, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return text("statusText") == u("disconnected"); }, 2000));
    EXPECT_FALSE(item("locationAuto"));
}

// Pictures of every state in both languages, for the eye.
TEST_F(HomeWindowTest, Screenshots)
{
    // No known place in it, so the whole title is shown (and cut).
    const QString longTitle =
        u("Server in a faraway place with a very long name [YouTube] [без рекламы] [Premium streaming]");
    start({link(1, u("🇩🇪 Germany 1 [fast]")), link(2, longTitle)});
    // The first key also carries a whitelist server for the fallback.
    VpnKey first = key(0);
    // The copy keeps the first server's remaining fields; only what identifies and labels the
    // server is changed. Its tag must differ, because the scripted delays are keyed by tag.
    VlessStatic whitelist = first.vlessStatics.at(0);
    whitelist.tag = u("vless-wl");
    whitelist.title = u("🇫🇮 Finland 4 [белые списки]");
    whitelist.staticLink = u("vless://whitelist");
    whitelist.address = u("wl.example");
    first.vlessStatics.push_back(whitelist);
    await(keys().updateKey(first));

    for (const QString lang : {u("en"), u("ru")}) {
        SCOPED_TRACE(lang.toStdString());
        // Each round restores the starting point: the round before ended with the second key as
        // default and a connect error set on the service.
        await(container->settingsProvider().setLocale(lang));
        await(keys().setDefaultKey(first.id));
        vpn->reset();
        vpn->apiPort = std::nullopt;

        screenshot(u("disconnected"), lang);

        // A closed gate holds the connect call, so the connecting state lasts long enough for a
        // picture; opening it lets the same attempt finish.
        vpn->connectGate.closed = true;
        click(item("connectButton"));
        ASSERT_TRUE(waitForStatus(VpnConnectionStatus::connecting));
        screenshot(u("connecting"), lang);
        vpn->connectGate.open();
        ASSERT_TRUE(waitForStatus(VpnConnectionStatus::connected));
        screenshot(u("connected_auto"), lang);

        // A fallback in force: every ordinary server down, the whitelist one reachable.
        vpn->publish({{u("status"), u("CONNECTED")}, {u("apiPort"), 13000}});
        await(connection().resetLocationToAuto());
        // With the first server down and the whitelist one at 120, the controller has to set a
        // fallback by itself. The title then loses its flag and bracketed part and reads "Finland
        // 4".
        xray->delays = {{first.vlessStatics.at(0).tag, down}, {whitelist.tag, 120}};
        ASSERT_TRUE(QTest::qWaitFor([&] { return connection().state().fallbackLocation.has_value(); }, 3000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return text("locationTitle") == u("Finland 4"); }, 2000));
        screenshot(u("fallback"), lang);

        // A manual choice on the key.
        VpnKey manual = key(0);
        // The choice is stored on the key and also given to the running connection; the automatic
        // mark then has to disappear.
        manual.currentVlessStatic = manual.vlessStatics.at(0);
        await(keys().updateKey(manual));
        await(connection().changeLocation(*manual.currentVlessStatic));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !item("locationAuto"); }, 2000));
        screenshot(u("connected_manual"), lang);
        // The stored choice is undone, otherwise the second language would start with a manual
        // location instead of an automatic one.
        manual.currentVlessStatic.reset();
        await(keys().updateKey(manual));

        // The connection drops: the client reconnects by itself until the button stops it.
        vpn->publish({{u("status"), u("DISCONNECTED")}, {u("error"), u("xray error: exit status 1")}});
        const QString reconnecting =
            lang == u("en") ? u("Reconnecting… (attempt 1)") : u("Переподключение… (попытка 1)");
        ASSERT_TRUE(QTest::qWaitFor([&] { return text("statusText") == reconnecting; }, 2000))
            << text("statusText").toStdString();
        screenshot(u("reconnecting"), lang);
        click(item("connectButton"));
        // The drop itself already reported a disconnection, so status alone would not show that
        // the button ended the reconnecting; the attempt counter must also be back at 0.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return connection().state().reconnectAttempt == 0
                       && connection().state().status == VpnConnectionStatus::disconnected;
            },
            3000));

        // The key with the long title, connected.
        await(keys().setDefaultKey(key(1).id));
        click(item("connectButton"));
        ASSERT_TRUE(waitForStatus(VpnConnectionStatus::connected));
        EXPECT_TRUE(text("locationTitle").startsWith(u("Server in a faraway place")));
        screenshot(u("long_title"), lang);
        click(item("connectButton"));
        ASSERT_TRUE(waitForStatus(VpnConnectionStatus::disconnected));

        // A failed connection: the error dialog.
        vpn->connectError = "sing-box exited with code 1";
        click(item("connectButton"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return item("dialogWindow") != nullptr; }, 3000));
        screenshot(u("error"), lang);
        // The dialog must be gone before the next round, which takes pictures of the same window
        // and clicks its button.
        click(item("action0"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return item("dialogWindow") == nullptr; }, 3000));
    }
}

} // namespace
