// The split tunnelling screens in the real window, offscreen, over the recording VPN service: the taps a
// user makes, the file picker handing over a file, and screenshots of the states in both languages.

#include "app/app_shell.h"
#include "core/router/app_router.h"
#include "presentation/providers/split_tunneling/split_tunneling_provider.h"
#include "screens/split_tunneling/split_tunneling_app_list_view_model.h"
#include "split_tunneling_screen_fixture.h"
#include "window_items.h"

#include "connection_fixture.h"
#include "screen_window_fixture.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>
#include <QTest>

namespace {

class SplitTunnelingWindowTest : public ScreenWindowFixture
{
protected:
    void SetUp() override
    {
        ScreenWindowFixture::SetUp();
        bootstrapShell();
        ASSERT_TRUE(await(container->vpnKeysProvider().addKey(
            QStringLiteral("vless://"
                           "0b6f8c1e-4d2a-4a57-9a31-000000000001@s1.example:443?security=reality&pbk="
                           "F7Zzs5evz6n6EPxLbf4h1HjcoNGD2B7ZA8So-Ok2-A0&sid=01"
                           "&sni=www.example.com&type=tcp#Germany%201"))));
        await(split().loaded());
        shell->attach(*container, 10);
        ASSERT_TRUE(waitForScreen(QStringLiteral("/home")));
    }

    SplitTunnelingNotifier &split() { return container->splitTunnelingProvider(); }
    QQuickItem *item(const char *objectName) const { return window_items::find(screen(), objectName); }
    // The item named so, shown or not (null when the screen has none).
    QQuickItem *anyItem(const char *objectName) const
    {
        QList<QQuickItem *> items;
        window_items::visualTree(screen(), items);
        for (QQuickItem *i : items)
            if (i->objectName() == QLatin1String(objectName))
                return i;
        return nullptr;
    }
    QQuickItem *item(const char *parent, const char *objectName) const
    {
        return window_items::find(item(parent), objectName);
    }
    void click(QQuickItem *target)
    {
        ASSERT_TRUE(target);
        ASSERT_TRUE(target->isVisible());
        window_items::click(window(), target);
    }

    // A program in the temporary home with a desktop entry whose picture is a plain square of `colour`.
    QString installApp(const QString &name, QColor colour)
    {
        const QString program = home.filePath(u"apps/"_qs + name);
        QDir().mkpath(home.filePath(u"apps"_qs));
        writeFile(program, QByteArrayLiteral("\x7f"
                                             "ELF\x02\x01\x01"));
        QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner | QFile::ExeUser);
        QImage picture(32, 32, QImage::Format_ARGB32);
        picture.fill(Qt::transparent);
        QPainter p(&picture);
        p.fillRect(4, 4, 24, 24, colour);
        p.fillRect(10, 10, 12, 12, Qt::white);
        p.end();
        const QString icon = home.filePath(u"apps/"_qs + name + u".png"_qs);
        picture.save(icon);
        const QString entry = home.filePath(u"apps/"_qs + name + u".desktop"_qs);
        writeFile(entry, (u"[Desktop Entry]\nType=Application\nName="_qs + name + u"\nExec=\""_qs + program
                          + u"\" %U\nIcon="_qs + icon + u"\n"_qs)
                             .toUtf8());
        return entry;
    }

    // "+ add app" asks the file picker, which the user answers with `file`.
    void pick(const QString &file)
    {
        auto *vm = screen()->findChild<SplitTunnelingAppListViewModel *>();
        ASSERT_TRUE(vm);
        answers.append(file);
        vm->setPicker(std::make_unique<QueuedAppPicker>(&answers));
        // A user's pause between two taps: taps closer than the double-click time make one gesture.
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 20);
        click(item("addAppButton"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return answers.isEmpty() && !vm->adding(); }, 5000));
    }
    QList<std::optional<QString>> answers;

    void screenshots(const QString &state)
    {
        QDir().mkpath(QStringLiteral(KELVO_SCREENSHOT_DIR));
        for (const QString lang : {u"ru"_qs, u"en"_qs}) {
            setLanguage(lang);
            QTest::qWait(50);
            const QImage image = window()->grabWindow();
            ASSERT_FALSE(image.isNull());
            ASSERT_TRUE(image.save(QStringLiteral(KELVO_SCREENSHOT_DIR "/split_tunneling_") + state + u"_"_qs + lang
                                   + u".png"_qs));
        }
    }
};

TEST_F(SplitTunnelingWindowTest, IntroductionSettingsAndListsAsAUserWalksThem)
{
    // The introduction gives way to the settings: back from them leads to where the user came from.
    shell->router()->push(u"/split-tunneling"_qs);
    ASSERT_TRUE(waitForScreen(u"/split-tunneling"_qs));
    screenshots(u"intro"_qs);
    const int depth = int(shell->router()->pages().size());
    click(item("addAppButton"));
    ASSERT_TRUE(waitForScreen(u"/split-tunneling/apps"_qs));
    EXPECT_EQ(int(shell->router()->pages().size()), depth);

    // Switching on with both lists empty: the warning for 3 seconds, the switch stays off.
    QQuickItem *toggle = item("enabledToggle");
    ASSERT_TRUE(toggle);
    click(toggle);
    QQuickItem *warning = item("emptyListWarning");
    ASSERT_TRUE(warning);
    EXPECT_TRUE(warning->isVisible());
    EXPECT_EQ(warning->property("duration").toInt(), 3000);
    EXPECT_FALSE(toggle->property("on").toBool());
    EXPECT_FALSE(split().state().enabled);
    screenshots(u"settings_empty"_qs);
    // Off: the mode items are dimmed and a tap on them does nothing.
    EXPECT_DOUBLE_EQ(item("bypassMode")->opacity(), 0.4);
    click(item("bypassMode"));
    QTest::qWait(50);
    EXPECT_EQ(split().state().mode, SplitTunnelingMode::routeThroughVpn);

    // The routed list, empty, then with applications picked in the file picker.
    click(item("routedRow", "addButton"));
    ASSERT_TRUE(waitForScreen(u"/split-tunneling/app-list/routed"_qs));
    ASSERT_TRUE(item("emptyState"));
    ASSERT_TRUE(anyItem("removeButton"));
    EXPECT_FALSE(anyItem("removeButton")->isVisible());
    screenshots(u"list_empty"_qs);

    const QList<std::pair<QString, QColor>> apps{{u"firefox"_qs, QColor(0xE6, 0x60, 0x00)},
                                                 {u"telegram"_qs, QColor(0x2A, 0x9E, 0xD8)},
                                                 {u"steam"_qs, QColor(0x1B, 0x28, 0x38)}};
    for (const auto &[name, colour] : apps) {
        pick(installApp(name, colour));
        ASSERT_TRUE(QTest::qWaitFor([&] { return split().state().appIcons.contains(name); }, 5000))
            << name.toStdString();
    }
    // One more without a picture of its own: the theme's generic one.
    {
        const QString bare = home.filePath(u"apps/backup-tool"_qs);
        writeFile(bare, QByteArrayLiteral("\x7f"
                                          "ELF"));
        QFile::setPermissions(bare, QFile::permissions(bare) | QFile::ExeOwner);
        pick(bare);
        ASSERT_TRUE(QTest::qWaitFor([&] { return split().state().routedApps.size() == 4; }, 5000));
    }
    EXPECT_EQ(split().state().routedApps, (QStringList{u"firefox"_qs, u"telegram"_qs, u"steam"_qs, u"backup-tool"_qs}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_items::all(screen(), "appIcon").size() == 4; }, 3000));
    for (QQuickItem *icon : window_items::all(screen(), "appIcon"))
        EXPECT_TRUE(QTest::qWaitFor([&] { return icon->isVisible() && icon->width() == 32; }, 3000));
    screenshots(u"list_apps"_qs);

    // Ticking a row shows select-all and counts in the remove button.
    QList<QQuickItem *> labels = window_items::all(screen(), "appLabel");
    ASSERT_EQ(labels.size(), 4);
    click(labels.at(1));
    ASSERT_TRUE(item("selectAll"));
    EXPECT_FALSE(item("selectAllBox")->property("checked").toBool());
    EXPECT_EQ(item("removeButton", "label")->property("text").toString(), u"remove (1)"_qs);
    screenshots(u"list_ticked"_qs);
    click(item("selectAllBox"));
    EXPECT_EQ(item("removeButton", "label")->property("text").toString(), u"remove (4)"_qs);
    click(item("selectAllBox"));
    EXPECT_FALSE(anyItem("selectAll")->isVisible());
    click(labels.at(3));
    click(item("removeButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return split().state().routedApps.size() == 3; }, 3000));
    EXPECT_FALSE(split().state().routedApps.contains(u"backup-tool"_qs));

    // Back in the settings: the count, the switch now turns on, the mode can be chosen.
    click(item("backButton"));
    ASSERT_TRUE(waitForScreen(u"/split-tunneling/apps"_qs));
    EXPECT_EQ(item("routedRow", "count")->property("text").toString(), u"3 apps in the list"_qs);
    EXPECT_FALSE(anyItem("emptyListWarning")->isVisible()) << "the warning went with the page";
    screenshots(u"settings_off"_qs);
    click(item("enabledToggle"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return split().state().enabled; }, 3000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return item("enabledToggle")->property("on").toBool(); }, 3000));
    click(item("bypassMode"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return split().state().mode == SplitTunnelingMode::bypassVpn; }, 3000));
    EXPECT_DOUBLE_EQ(item("bypassMode")->opacity(), 1.0);

    // Connected, a change shows the notice; "reconnect now" applies it.
    await(container->connectionProvider().connect(container->vpnKeysProvider().state().keys.at(0)));
    ASSERT_EQ(container->connectionProvider().state().status, VpnConnectionStatus::connected);
    EXPECT_FALSE(anyItem("changesPendingNotice")->isVisible());
    click(item("routeMode"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return anyItem("changesPendingNotice")->isVisible(); }, 3000));
    screenshots(u"settings_on_pending"_qs);
    click(item("changesPendingNotice", "reconnectButton"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return vpn->connects.size() == 2 && !anyItem("changesPendingNotice")->isVisible(); }, 5000));
    EXPECT_EQ(vpn->connects.back().splitTunneling.apps, (QStringList{u"firefox"_qs, u"telegram"_qs, u"steam"_qs}));
    EXPECT_TRUE(vpn->connects.back().splitTunneling.routeThroughVpn);
}

} // namespace
