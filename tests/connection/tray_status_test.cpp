// The tray follows the connection: icon, tooltip, the connect/disconnect entry above "Quit", and the
// desktop notifications of drops, returns and giving up.

#include "connection_fixture.h"

#include "app/tray_icon.h"
#include "app/tray_status.h"

#include <QAction>
#include <QMenu>
#include <QPixmap>
#include <QTest>

namespace {

// Payload of a service event for a connection that ended by itself. The prefix of the error text
// selects the notification: "xray error" is told as a lost connection, "sing-box error" as a lost
// VPN adapter.
QVariantMap died(const char *error) { return {{u("status"), u("DISCONNECTED")}, {u("error"), u(error)}}; }

TEST(TrayStatusLook, FollowsTheState)
{
    VlessStatic germany;
    germany.title = u("Germany");
    VlessStatic finland;
    finland.title = u("Finland [белые списки]");
    const VpnConnectionState initial;
    using Icon = TrayStatus::Icon;
    struct Case {
        const char *name;
        VpnConnectionState state;
        Icon icon;
        QString toolTip;
        QString toggle;
    };
    // Each state is the initial one with just the named fields changed. So "waiting to reconnect"
    // keeps the disconnected status, and attempt 3 alone gives it the connecting icon and a
    // "disconnect" entry. In "not responding" the flag wins over the connected status, and Germany
    // leaves the tooltip.
    const std::vector<Case> cases = {
        {"disconnected", initial, Icon::disconnected, u("Kelvo VPN — disconnected"), u("connect")},
        {"connecting", initial.copyWith({.status = VpnConnectionStatus::connecting}), Icon::connecting,
         u("Kelvo VPN — connecting…"), u("disconnect")},
        {"connected with a location",
         initial.copyWith({.status = VpnConnectionStatus::connected, .currentLocation = germany}), Icon::connected,
         u("Kelvo VPN — connected: Germany"), u("disconnect")},
        {"connected on the fallback",
         initial.copyWith({.status = VpnConnectionStatus::connected, .fallbackLocation = finland}), Icon::connected,
         u("Kelvo VPN — connected: Finland [белые списки]"), u("disconnect")},
        {"not responding",
         initial.copyWith(
             {.status = VpnConnectionStatus::connected, .currentLocation = germany, .notResponding = true}),
         Icon::connecting, u("Kelvo VPN — not responding"), u("disconnect")},
        {"waiting to reconnect", initial.copyWith({.reconnectAttempt = 3}), Icon::connecting,
         u("Kelvo VPN — reconnecting… (attempt 3)"), u("disconnect")},
        {"disconnecting", initial.copyWith({.status = VpnConnectionStatus::disconnecting}), Icon::connecting,
         u("Kelvo VPN — disconnecting…"), u("disconnect")},
    };
    for (const Case &c : cases) {
        const TrayStatus::Look look = TrayStatus::lookOf(c.state);
        EXPECT_EQ(look.icon, c.icon) << c.name;
        EXPECT_EQ(look.toolTip, c.toolTip) << c.name;
        EXPECT_EQ(look.toggleKey, c.toggle) << c.name;
        EXPECT_EQ(look.toggleLabel, c.toggle == u("connect") ? u("Connect") : u("Disconnect")) << c.name;
    }
}

// The tray is a fixture member, so it outlives the TrayStatus that each test builds on its stack
// with a reference to it.
class TrayStatusTest : public ControllerTest
{
protected:
    // Drawn in memory, so no image file is needed. The fill matters because a new QPixmap starts
    // with undefined contents.
    QIcon icon()
    {
        QPixmap pixmap(32, 32);
        pixmap.fill(Qt::red);
        return QIcon(pixmap);
    }
    // An empty menu gives an empty string, since front() on an empty list is undefined; a missing
    // entry then fails the comparison instead of crashing.
    QString toggleLabel() const { return tray.menuItems().empty() ? QString() : tray.menuItems().front().label; }

    TrayIcon tray;
};

TEST_F(TrayStatusTest, TheMenuConnectsAndStopsAndTheDesktopHearsOfDrops)
{
    const VpnKey key = keyWith({server(1, u("Germany"))});
    start({key});
    tray.setMenu({{u("quit"), u("Quit")}}); // as the window's gate installs it
    // Built after the menu is set: the toggle has to be put in front of the existing "Quit",
    // giving two entries.
    TrayStatus status(tray, *controller, *keysState, icon());
    ASSERT_EQ(tray.menuItems().size(), 2u);
    EXPECT_EQ(toggleLabel(), u("Connect"));
    EXPECT_EQ(tray.menuItems()[1].key, u("quit"));
    EXPECT_EQ(tray.toolTip(), u("Kelvo VPN — disconnected"));

    QMenu *menu = tray.menu();
    ASSERT_NE(menu, nullptr);
    menu->actions().at(0)->trigger();
    // Connecting finishes through the event loop, so the test has to keep it running while it
    // waits.
    ASSERT_TRUE(QTest::qWaitFor([&] { return st().status == VpnConnectionStatus::connected; }, 3000));
    EXPECT_EQ(service.connects.size(), 1u);
    EXPECT_EQ(tray.menu(), menu); // changed in place: a menu that is open stays open
    EXPECT_EQ(toggleLabel(), u("Disconnect"));
    EXPECT_EQ(tray.toolTip(), u("Kelvo VPN — connected: Germany"));

    service.publish(died("xray error: exit status 1"));
    // Checked without waiting: the message and tooltip must be in place by the time publish()
    // returns.
    EXPECT_EQ(tray.lastMessage(), u("Kelvo VPN\nConnection lost. Reconnecting…"));
    EXPECT_EQ(tray.toolTip(), u("Kelvo VPN — reconnecting… (attempt 1)"));
    // Fires the pending reconnect by hand, so the test does not sit out the real delay.
    clock->fire();
    ASSERT_TRUE(QTest::qWaitFor([&] { return st().status == VpnConnectionStatus::connected; }, 3000));
    EXPECT_EQ(tray.lastMessage(), u("Kelvo VPN\nConnection restored: Germany"));

    // "Disconnect" also ends a reconnect under way.
    service.publish(died("sing-box error: exit status 1"));
    EXPECT_EQ(tray.lastMessage(), u("Kelvo VPN\nThe VPN adapter was lost. Reconnecting…"));
    // Without this check, the later one that nothing is pending could pass with no reconnect ever
    // scheduled.
    ASSERT_TRUE(clock->pending());
    menu->actions().at(0)->trigger();
    // Compares the whole state, so the attempt number, location and error must be reset along with
    // the status.
    ASSERT_TRUE(QTest::qWaitFor([&] { return st() == VpnConnectionState{}; }, 3000));
    EXPECT_FALSE(clock->pending());
    EXPECT_EQ(toggleLabel(), u("Connect"));
    EXPECT_TRUE(log().contains(u("Отключение: меню трея")));

    // Created after the toggle's clicks, so the single signal counted is the one from "Quit"; its
    // first argument is the entry's key, not its label.
    QSignalSpy clicks(&tray, &TrayIcon::menuItemClicked);
    menu->actions().at(1)->trigger();
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks.at(0).at(0).toString(), u("quit"));
}

// A connection that drops and returns again and again: two drops with their returns are told within five
// minutes, the rest only in the icon; a drop after the window is told again.
TEST_F(TrayStatusTest, AFlappingConnectionIsToldOnlyAFewTimes)
{
    const VpnKey key = keyWith({server(1, u("Germany"))});
    start({key});
    TrayStatus status(tray, *controller, *keysState, icon());
    auto now = std::chrono::steady_clock::now();
    // The lambda holds a reference, so adding to `now` moves the time that TrayStatus sees.
    status.setClock([&now] { return now; });
    await(controller->connect(key));
    auto flap = [&] {
        service.publish(died("xray error: exit status 1"));
        clock->fire();
        ASSERT_TRUE(QTest::qWaitFor([&] { return st().status == VpnConnectionStatus::connected; }, 3000));
        now += std::chrono::seconds(20);
    };
    // The drops fall at 0, 20, … 180 seconds, all within one window. With two drops told, that
    // makes four messages; the first connect adds none.
    for (int i = 0; i < 10; ++i)
        flap();
    EXPECT_EQ(tray.messageCount(), 2 * TrayStatus::kDropsTold);
    EXPECT_EQ(tray.lastMessage(), u("Kelvo VPN\nConnection restored: Germany"));
    EXPECT_EQ(tray.toolTip(), u("Kelvo VPN — connected: Germany"));

    // Time already stands 20 seconds past the last drop, so a whole window more leaves every
    // earlier drop outside it.
    now += TrayStatus::kDropWindow;
    service.publish(died("sing-box error: exit status 1"));
    // Just one more message, because the clock is not fired and no return follows this drop.
    EXPECT_EQ(tray.messageCount(), 2 * TrayStatus::kDropsTold + 1);
    EXPECT_EQ(tray.lastMessage(), u("Kelvo VPN\nThe VPN adapter was lost. Reconnecting…"));
}

TEST_F(TrayStatusTest, GivingUpIsToldToo)
{
    const VpnKey key = keyWith({server(1, u("Germany"))});
    start({key});
    TrayStatus status(tray, *controller, *keysState, icon());
    await(controller->connect(key));
    service.publish(died("xray error: exit status 1"));
    // Set only after the first connect has succeeded, so that it is the retries that fail.
    service.connectError = "Не удалось запустить xray";
    // Runs through the retries until none is scheduled, which is how giving up shows here. A
    // failed retry must schedule the next before fire() returns, or the loop would end early.
    while (clock->pending())
        clock->fire();
    EXPECT_EQ(tray.lastMessage(), u("Kelvo VPN\nCould not reconnect. Connect again from the menu or the window."));
    EXPECT_EQ(tray.toolTip(), u("Kelvo VPN — disconnected"));
}

} // namespace
