#include "app/app_shell.h"
#include "core/router/app_router.h"
#include "core/router/routes.h"
#include "dialog_stand_ins.h"
#include "domain/repositories/settings_repository.h"
#include "presentation/providers/account/account_provider.h"
#include "presentation/providers/di/providers.h"
#include "presentation/providers/links/links_provider.h"
#include "presentation/providers/settings/settings_provider.h"
#include "presentation/providers/vpn/vpn_keys_provider.h"
#include "window_items.h"

#include "connection_fixture.h"
#include "screen_window_fixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace {

QString u(const char *text) { return QString::fromUtf8(text); }

const QString kKey = u("vless://"
                       "0b6f8c1e-4d2a-4a57-9a31-000000000001@s1.example:443?security=reality&pbk="
                       "F7Zzs5evz6n6EPxLbf4h1HjcoNGD2B7ZA8So-Ok2-A0&sid=01"
                       "&sni=www.example.com&type=tcp#Germany%201");

// The setup tab and the screens it leads to, in the real window (offscreen), reached by clicks and keys
// as a user reaches them. Links open into a recording opener.
class SecondaryScreensTest : public ScreenWindowFixture
{
protected:
    void SetUp() override
    {
        ScreenWindowFixture::SetUp();
        container->overrideWith<LinkOpener>([this](ProviderContainer &) {
            auto opener = std::make_unique<RecordingLinkOpener>();
            links = opener.get();
            return opener;
        });
        bootstrapShell();
        ASSERT_TRUE(await(container->vpnKeysProvider().addKey(kKey)));
        shell->attach(*container, 10);
        ASSERT_TRUE(waitForScreen(AppRoutes::home()));
    }

    // Home → the "Setup" tab of the bottom bar, by a click.
    void openSetupTab()
    {
        QQuickItem *pager = find("pager");
        ASSERT_TRUE(pager);
        click(find("setupTab"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return setupItem("menuKeys") != nullptr; }, 3000));
        // The slide has ended: the setup page fills the pager.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                QQuickItem *menu = setupItem("setupMenu");
                return menu && qAbs(menu->mapToItem(pager, QPointF(0, 0)).x()) < 1;
            },
            3000));
    }
    QQuickItem *setupItem(const char *name) const { return window_items::find(screen(), name); }

    QQuickItem *focusedRow() const
    {
        for (QQuickItem *item = window()->activeFocusItem(); item; item = item->parentItem())
            if (!item->objectName().isEmpty())
                return item;
        return nullptr;
    }
    static bool selected(QQuickItem *row) { return row && row->property("selected").toBool(); }
    // Scrolls the settings list until `row` is in view, as a user would before clicking it.
    QQuickItem *shown(const char *row)
    {
        QQuickItem *item = find(row);
        QQuickItem *list = find("settingsList");
        if (item && list)
            QMetaObject::invokeMethod(list, "keepInView", Q_ARG(QQuickItem *, item));
        QCoreApplication::processEvents();
        return item;
    }

    SettingsNotifier &settings() { return container->settingsProvider(); }

    RecordingLinkOpener *links = nullptr;
};

// From home, by clicks only: the Setup tab, "Manage keys", the key's settings, "delete", "Yes, delete".
TEST_F(SecondaryScreensTest, FromHomeBySetupToTheKeysAndAKeyDeleted)
{
    openSetupTab();
    click(setupItem("menuKeys"));
    ASSERT_TRUE(waitForScreen(AppRoutes::keys()));
    const QString keyId = container->vpnKeysProvider().state().keys.first().id;
    ASSERT_TRUE(QTest::qWaitFor([&] { return find("keySettingsButton") != nullptr; }, 3000));
    click(find("keySettingsButton"));
    ASSERT_TRUE(waitForScreen(AppRoutes::keyDetailsPath(keyId)));
    click(find("deleteButton"));
    QQuickItem *confirm = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (confirm = find("action0")) != nullptr; }, 3000));
    click(confirm); // "Yes, delete"
    ASSERT_TRUE(QTest::qWaitFor([&] { return container->vpnKeysProvider().state().keys.isEmpty(); }, 3000));
}

// Each row of the setup menu opens its screen on top of the shell; back returns to the menu.
TEST_F(SecondaryScreensTest, TheSetupMenuRoutes)
{
    openSetupTab();
    const std::pair<const char *, QString> rows[] = {
        {"menuKeys", AppRoutes::keys()},         {"menuUsageStats", AppRoutes::usageStats()},
        {"menuSettings", AppRoutes::settings()}, {"menuInviteFriends", AppRoutes::inviteFriends()},
        {"menuAbout", AppRoutes::about()},
    };
    for (const auto &[row, route] : rows) {
        QQuickItem *item = setupItem(row);
        ASSERT_TRUE(item) << row;
        click(item);
        ASSERT_TRUE(waitForScreen(route)) << row;
        EXPECT_EQ(shell->router()->pages().size(), 2) << row;
        click(find("backButton"));
        ASSERT_TRUE(waitForScreen(AppRoutes::home())) << row;
        ASSERT_TRUE(QTest::qWaitFor([&] { return setupItem(row) != nullptr; }, 3000)) << "the setup tab stays";
    }
    EXPECT_EQ(setupItem("versionFooter")->property("text").toString(), u("version 2.0.3"));
}

// Taps on the rows change the settings; what is stored is what the next start shows.
TEST_F(SecondaryScreensTest, SettingsTappedAreStoredAndTheWindowSwitchesLanguage)
{
    await(settings().setLocale(u("en")));
    shell->router()->push(AppRoutes::settings());
    ASSERT_TRUE(waitForScreen(AppRoutes::settings()));
    EXPECT_TRUE(selected(find("connectModeVpn")));
    EXPECT_TRUE(selected(find("languageEnglish")));
    EXPECT_FALSE(find("proxyModeNotice"));

    click(find("connectModeProxy"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return selected(find("connectModeProxy")); }, 2000));
    EXPECT_FALSE(selected(find("connectModeVpn")));
    // The client connects through VPN whatever the mode: the row says so.
    ASSERT_TRUE(find("proxyModeNotice"));
    click(shown("betaReceive"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return selected(find("betaReceive")); }, 2000));
    QQuickItem *reconnect = shown("autoReconnect");
    ASSERT_TRUE(reconnect);
    EXPECT_TRUE(reconnect->property("checked").toBool());
    click(reconnect); // on its label
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reconnect->property("checked").toBool(); }, 2000));

    click(shown("languageRussian"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return selected(find("languageRussian")); }, 2000));
    // The whole screen is Russian at once, its section titles too; "English" stays English.
    ASSERT_TRUE(QTest::qWaitFor([&] { return find("title")->property("text").toString() == u("Настройки"); }, 2000));
    EXPECT_EQ(find("languageEnglish")->property("text").toString(), u("English"));
    EXPECT_EQ(find("connectModeSection")->property("title").toString(), u("Режим подключения"));

    const AppSettings stored = await(container->settingsRepositoryProvider().loadSettings());
    EXPECT_TRUE(stored.isProxyMode());
    EXPECT_TRUE(stored.receiveBetaUpdates);
    EXPECT_FALSE(stored.autoReconnect);
    EXPECT_EQ(stored.locale, u("ru"));
}

// The settings screen with the keyboard alone: Tab walks the rows top to bottom with the focus shown,
// Space and Enter choose, Esc goes back.
TEST_F(SecondaryScreensTest, SettingsByKeyboardAlone)
{
    await(settings().setLocale(u("en")));
    shell->router()->push(AppRoutes::settings());
    ASSERT_TRUE(waitForScreen(AppRoutes::settings()));
    window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window()));

    // Reading order: back, then every row of every section.
    const char *order[] = {"connectModeVpn",  "connectModeProxy",  "autoReconnect", "killSwitch",
                           "betaReceive",     "betaNotReceive",    "aboutBeta",     "languageEnglish",
                           "languageRussian", "openSplitTunneling"};
    ASSERT_TRUE(tabTo(find("connectModeVpn")));
    for (const char *name : order) {
        QQuickItem *row = find(name);
        ASSERT_TRUE(row) << name;
        EXPECT_TRUE(row == focusedRow() || row->isAncestorOf(window()->activeFocusItem())) << name;
        EXPECT_TRUE(window()->activeFocusItem()->property("visualFocus").toBool()) << name;
        // The row in focus is in view, however far down the list it is.
        QQuickItem *list = find("settingsList");
        const QRectF box = row->mapRectToItem(list, QRectF(0, 0, row->width(), row->height()));
        EXPECT_TRUE(box.top() >= 0 && box.bottom() <= list->height()) << name;
        if (qstrcmp(name, "killSwitch") == 0) {
            key(Qt::Key_Space);
            ASSERT_TRUE(QTest::qWaitFor([&] { return settings().state().killSwitch; }, 2000));
        }
        if (qstrcmp(name, "languageRussian") == 0)
            break;
        key(Qt::Key_Tab);
    }
    key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings().state().locale == u("ru"); }, 2000));
    // Backwards to "System proxy" and choose it with Enter.
    while (!find("connectModeProxy")->isAncestorOf(window()->activeFocusItem())
           && find("connectModeProxy") != focusedRow())
        key(Qt::Key_Backtab);
    key(Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings().state().isProxyMode(); }, 2000));

    key(Qt::Key_Escape);
    ASSERT_TRUE(waitForScreen(AppRoutes::home()));
}

// A tile of the about screen opens the service's link; the layout follows the window's orientation.
TEST_F(SecondaryScreensTest, AboutTilesOpenTheirLinksInBothOrientations)
{
    shell->router()->push(AppRoutes::about());
    ASSERT_TRUE(waitForScreen(AppRoutes::about()));
    QQuickItem *last = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (last = find("aboutTile6")) != nullptr; }, 3000));
    // Upright: the seventh tile alone, in the middle.
    QQuickItem *grid = find("aboutGrid");
    const QRectF box = last->mapRectToItem(grid, QRectF(0, 0, last->width(), last->height()));
    EXPECT_NEAR(box.center().x(), grid->width() / 2, 2);
    EXPECT_NEAR(box.width(), find("aboutTile0")->width(), 1);

    click(find("aboutTile1"));
    ASSERT_EQ(links->opened.size(), 1);
    EXPECT_EQ(links->opened.first().toString(), container->linksProvider().state().supportLink);

    // Across: rows of four, the last tile third in the second row.
    window()->resize(752, 393);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QQuickItem *tile = find("aboutTile6");
            QQuickItem *fifth = find("aboutTile4");
            return tile && fifth && qAbs(tile->mapToScene(QPointF()).y() - fifth->mapToScene(QPointF()).y()) < 1
                   && tile->mapToScene(QPointF()).x() > fifth->mapToScene(QPointF()).x();
        },
        3000));
}

// "go to dashboard" opens the site's dashboard; "message support" the support link; "unlink" never reacts.
TEST_F(SecondaryScreensTest, InviteBetaAndDevicesButtons)
{
    shell->router()->push(AppRoutes::inviteFriends());
    ASSERT_TRUE(waitForScreen(AppRoutes::inviteFriends()));
    click(find("dashboardButton"));
    ASSERT_EQ(links->opened.size(), 1);
    EXPECT_EQ(links->opened.first(), QUrl(container->programSettingsProvider().siteLink).resolved(QUrl(u("/ru"))));

    shell->router()->go(AppRoutes::betaVersion());
    ASSERT_TRUE(waitForScreen(AppRoutes::betaVersion()));
    click(find("supportButton"));
    ASSERT_EQ(links->opened.size(), 2);
    EXPECT_EQ(links->opened.last().toString(), container->linksProvider().state().supportLink);

    shell->router()->go(AppRoutes::myDevices());
    ASSERT_TRUE(waitForScreen(AppRoutes::myDevices()));
    const QList<QQuickItem *> unlink = window_items::all(window()->contentItem(), "unlinkButton");
    ASSERT_EQ(unlink.size(), 3);
    for (QQuickItem *button : unlink) {
        EXPECT_FALSE(button->property("active").toBool());
        click(button);
    }
    EXPECT_EQ(shell->router()->location(), AppRoutes::myDevices());
    EXPECT_EQ(links->opened.size(), 2);
    EXPECT_NEAR(find("slotFill")->width(), find("slotProgress")->width() * 0.3, 4);
}

// Every screen of the setup tab in both languages; about upright and across.
TEST_F(SecondaryScreensTest, Screenshots)
{
    const auto both = [&](const QString &name) {
        for (const QString lang : {u("ru"), u("en")}) {
            setLanguage(lang);
            saveScreenshot(name + u("_") + lang);
        }
    };
    openSetupTab();
    both(u("setup_menu"));
    const std::pair<QString, QString> pages[] = {
        {AppRoutes::settings(), u("settings")},
        {AppRoutes::about(), u("about_portrait")},
        {AppRoutes::inviteFriends(), u("invite_friends")},
        {AppRoutes::betaVersion(), u("beta_version")},
        {AppRoutes::myDevices(), u("my_devices")},
    };
    for (const auto &[route, name] : pages) {
        shell->router()->push(route);
        ASSERT_TRUE(waitForScreen(route));
        both(name);
        shell->router()->pop();
        ASSERT_TRUE(waitForScreen(AppRoutes::home()));
    }
    shell->router()->push(AppRoutes::settings());
    ASSERT_TRUE(waitForScreen(AppRoutes::settings()));
    click(find("connectModeProxy"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return find("proxyModeNotice") != nullptr; }, 2000));
    QQuickItem *list = find("settingsList");
    for (const QString lang : {u("ru"), u("en")}) {
        setLanguage(lang);
        list->setProperty("contentY", list->property("contentHeight").toReal() - list->height());
        saveScreenshot(u("settings_scrolled_") + lang);
    }
    shell->router()->pop();

    window()->resize(752, 393);
    shell->router()->push(AppRoutes::about());
    ASSERT_TRUE(waitForScreen(AppRoutes::about()));
    both(u("about_landscape"));
}

// Ctrl+V where a key is asked for: on the ways of adding it opens the add page with the copied key; on
// the add page it fills the link unless a text field has the focus (which pastes into itself).
TEST_F(SecondaryScreensTest, CtrlVPastesTheCopiedKey)
{
    window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    const QString copied = u("vless://"
                             "0b6f8c1e-4d2a-4a57-9a31-000000000002@s2.example:443?security=reality&pbk="
                             "F7Zzs5evz6n6EPxLbf4h1HjcoNGD2B7ZA8So-Ok2-A0"
                             "&sid=01&sni=www.example.com&type=tcp#Finland%202");
    QGuiApplication::clipboard()->setText(copied);
    shell->router()->push(AppRoutes::auth());
    ASSERT_TRUE(waitForScreen(AppRoutes::auth()));
    key(Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(waitForScreen(AppRoutes::addKey()));
    QQuickItem *link = find("keyInput");
    ASSERT_TRUE(link);
    ASSERT_TRUE(QTest::qWaitFor([&] { return link->property("text").toString() == copied; }, 2000));

    // In the title field Ctrl+V pastes into the title; on the "paste" button it fills the link.
    link->setProperty("text", QString());
    QQuickItem *title = find("titleInput");
    title->forceActiveFocus();
    QGuiApplication::clipboard()->setText(u("Work"));
    key(Qt::Key_End);
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(title->property("text").toString().endsWith(u("Work")));
    EXPECT_EQ(link->property("text").toString(), QString());
    QGuiApplication::clipboard()->setText(copied);
    ASSERT_TRUE(tabTo(find("pasteButton")));
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return link->property("text").toString() == copied; }, 2000));
}

// Signed in, the setup tab names the account; "Sign out" forgets it and keeps the keys.
TEST_F(SecondaryScreensTest, TheSetupTabNamesTheAccountAndSignsOut)
{
    openSetupTab();
    EXPECT_FALSE(setupItem("accountRow")) << "no account, no row";
    await(container->accountProvider().signIn(u("a-token-of-the-service"), u("user+vpn@kelvo.app")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return setupItem("accountRow") != nullptr; }, 2000));
    EXPECT_EQ(setupItem("accountName")->property("text").toString(), u("user+vpn@kelvo.app"));
    for (const QString lang : {u("ru"), u("en")}) {
        setLanguage(lang);
        saveScreenshot(u("setup_menu_signed_in_") + lang);
    }

    click(setupItem("signOutButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !setupItem("accountRow"); }, 2000));
    EXPECT_FALSE(container->accountProvider().state().signedIn);
    EXPECT_EQ(await(container->accountProvider().token()), std::nullopt);
    EXPECT_EQ(container->vpnKeysProvider().state().keys.size(), 1);
}

} // namespace
