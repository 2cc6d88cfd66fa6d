#include "app/app_shell.h"
#include "app/bootstrap.h"
#include "app/windows_startup_gate.h"
#include "core/router/app_router.h"
#include "core/router/routes.h"
#include "presentation/providers/di/providers.h"
#include "presentation/providers/settings/settings_provider.h"
#include "presentation/providers/vpn/connection_provider.h"
#include "presentation/providers/vpn/vpn_keys_provider.h"
#include "window_items.h"

#include "connection_fixture.h"
#include "screen_window_fixture.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace {

// The locations screen in the real window, offscreen, over a stand-in VPN service.
class LocationsWindowTest : public ScreenWindowFixture
{
protected:
    // Adding a key here gives key() something to return; its single server is replaced as soon as
    // a test calls connectWith().
    void SetUp() override
    {
        // No xray API: a choice goes straight to the service.
        ScreenWindowFixture::SetUp();
        bootstrapShell();
        ASSERT_TRUE(await(container->vpnKeysProvider().addKey(
            QStringLiteral("vless://"
                           "0b6f8c1e-4d2a-4a57-9a31-000000000001@s1.example:443?security=reality&pbk="
                           "F7Zzs5evz6n6EPxLbf4h1HjcoNGD2B7ZA8So-Ok2-A0&sid=01"
                           "&sni=www.example.com&type=tcp#Germany%201"))));
        shell->attach(*container, 10);
        ASSERT_TRUE(waitForScreen(QStringLiteral("/home")));
    }

    VpnKeysNotifier &keys() { return container->vpnKeysProvider(); }
    ConnectionNotifier &connection() { return container->connectionProvider(); }
    // Returns a copy of the first key as it is now. Call it again after an update, since an
    // earlier copy does not follow the state.
    VpnKey key() { return keys().state().keys.first(); }

    // Gives the key `servers`, measures them (delays of 2 × the given ping) and connects with it.
    void connectWith(const QList<VlessStatic> &servers)
    {
        // The update is awaited first, so the second key() call hands connect() the key with its
        // new servers. Delays are not set here; that takes a separate call to measure().
        await(keys().updateKey(key().copyWith({.vlessStatics = servers})));
        await(connection().connect(key()));
        ASSERT_EQ(connection().state().status, VpnConnectionStatus::connected);
    }
    void measure(const QHash<QString, qint64> &delays)
    {
        keys().updatePings(key().id, delays);
        QCoreApplication::processEvents();
    }

    // Looks the list up without laying it out, which lets one() call it first without calling
    // itself. Gives null while the screen is not there.
    QQuickItem *findList() const
    {
        QList<QQuickItem *> items;
        window_items::visualTree(window()->contentItem(), items);
        for (QQuickItem *item : items)
            if (item->objectName() == QLatin1String("locationsList"))
                return item;
        return nullptr;
    }
    QList<QQuickItem *> all(const char *objectName) const
    {
        return window_items::all(window()->contentItem(), objectName);
    }
    // Brings the list up to date before searching: ensurePolished() does the pending layout now
    // instead of at the next frame, and the deferred deletions are then carried out, so rows
    // already removed are not found. Gives the first match, or null.
    QQuickItem *one(const char *objectName) const
    {
        if (QQuickItem *list = findList())
            list->ensurePolished();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QList<QQuickItem *> items = all(objectName);
        return items.isEmpty() ? nullptr : items.first();
    }
    QQuickItem *serverRow(const QString &title) const
    {
        // Called only for its effect: the list is laid out and rid of removed rows before they are
        // collected.
        one("locationsList");
        for (QQuickItem *row : all("serverRow"))
            if (row->property("serverTitle").toString() == title)
                return row;
        return nullptr;
    }
    // Server rows top to bottom by their titles, once the list has laid out its changes and let go of
    // the rows it removed.
    QStringList serverTitles() const
    {
        one("locationsList");
        QList<QQuickItem *> rows = all("serverRow");
        // The visual tree need not hold the rows in the order they are shown, so their y position
        // decides.
        std::sort(rows.begin(), rows.end(), [](QQuickItem *a, QQuickItem *b) { return a->y() < b->y(); });
        QStringList out;
        for (QQuickItem *row : rows)
            out << row->property("serverTitle").toString();
        return out;
    }
    void click(QQuickItem *item)
    {
        ASSERT_TRUE(item);
        // The click lands at the item's centre as it lies at this moment. Nothing is scrolled, so
        // the item must be inside the window and at rest.
        const QPoint p = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(window(), Qt::LeftButton, {}, p);
        QCoreApplication::processEvents();
    }
    void type(const QString &text)
    {
        // Key presses reach the field only in an active window and with the focus, which the click
        // on the field gives it.
        window()->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
        click(one("searchField"));
        // toLatin1() turns a character outside Latin-1 into 0, so `text` must not contain
        // Cyrillic, for example.
        for (const QChar c : text)
            QTest::keyClick(window(), c.toLatin1());
        QCoreApplication::processEvents();
    }
    // Relies on the search field still having the focus from type(), even if a row was clicked in
    // between.
    void erase(int count)
    {
        for (int i = 0; i < count; ++i)
            QTest::keyClick(window(), Qt::Key_Backspace);
        QCoreApplication::processEvents();
    }
    // Opens the filter sheet and waits until it has slid fully into the window.
    void openSheet()
    {
        click(one("sortButton"));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Compares the panel's lower edge with the window's, to within half a pixel.
                // Without this wait a following click would aim at a button that is still moving.
                QQuickItem *panel = one("sheetPanel");
                return panel && qAbs(panel->mapToScene(QPointF(0, panel->height())).y() - window()->height()) < 0.5;
            },
            2000));
    }
    void closeSheetWith(const char *button)
    {
        click(one(button));
        // Waits until the panel is gone from the visual tree, so that it can no longer cover the
        // list.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !one("sheetPanel"); }, 2000));
    }

    void openLocations()
    {
        shell->router()->push(AppRoutes::locations());
        ASSERT_TRUE(waitForScreen(AppRoutes::locations()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return one("locationsList") != nullptr; }, 5000));
        QTest::qWait(20);
    }
};

const QList<VlessStatic> fiveServers = {
    server(1, u("Germany 1 [Fast]")),   server(2, u("Finland 2")), server(3, u("Netherlands 3 [Fast] [YouTube]")),
    server(4, u("Сервер оптимальный")), server(5, u("Sweden 5")),
};

TEST_F(LocationsWindowTest, SearchChooseGoBackToAutomaticAndSortAlphabetically)
{
    connectWith(fiveServers);
    // Delays count from the smallest: Finland 160, Netherlands 240, Germany 300, then Sweden,
    // which has none. The server titled "Сервер оптимальный" is expected on top although its 400
    // is the largest.
    measure(
        {{fiveServers[0].tag, 300}, {fiveServers[1].tag, 160}, {fiveServers[2].tag, 240}, {fiveServers[3].tag, 400}});
    openLocations();
    ASSERT_TRUE(one("autoRow"));
    EXPECT_TRUE(one("autoRow")->property("selected").toBool());
    EXPECT_EQ(serverTitles(), (QStringList{u("Сервер оптимальный"), u("Finland 2"), u("Netherlands 3 [Fast] [YouTube]"),
                                           u("Germany 1 [Fast]"), u("Sweden 5")}));

    type(u("FIN"));
    EXPECT_FALSE(one("autoRow"));
    ASSERT_EQ(serverTitles(), QStringList{u("Finland 2")});

    click(serverRow(u("Finland 2")));
    // The click only starts the change; the choice is in the key once it has been stored.
    ASSERT_TRUE(QTest::qWaitFor([&] { return key().currentVlessStatic.has_value(); }, 2000));
    EXPECT_EQ(vpn->locationChanges, 1);
    EXPECT_EQ(connection().state().currentLocation->tag, fiveServers[1].tag);
    EXPECT_EQ(key().currentVlessStatic->tag, fiveServers[1].tag);
    EXPECT_TRUE(serverRow(u("Finland 2"))->property("selected").toBool());
    EXPECT_EQ(shell->router()->location(), AppRoutes::locations()); // the screen stays open

    // Three presses take back the three letters of "FIN", which brings the automatic row back.
    erase(3);
    ASSERT_TRUE(one("autoRow"));
    EXPECT_FALSE(one("autoRow")->property("selected").toBool());
    click(one("autoRow"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !key().currentVlessStatic.has_value(); }, 2000));
    EXPECT_FALSE(connection().state().currentLocation.has_value());
    EXPECT_TRUE(one("autoRow")->property("selected").toBool());
    EXPECT_FALSE(serverRow(u("Finland 2"))->property("selected").toBool());

    openSheet();
    click(one("sort_alphabet"));
    closeSheetWith("doneButton");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return container->settingsProvider().state().sortType == VlessSortType::byAlphabet; }, 2000));
    // The Cyrillic title stays on top here too, ahead of the Latin ones; only the remaining four
    // are in alphabetical order.
    const QStringList alphabetical{u("Сервер оптимальный"), u("Finland 2"), u("Germany 1 [Fast]"),
                                   u("Netherlands 3 [Fast] [YouTube]"), u("Sweden 5")};
    EXPECT_TRUE(QTest::qWaitFor([&] { return serverTitles() == alphabetical; }, 2000)) // the list follows the setting
        << serverTitles().join(u", ").toStdString();

    // The filter tab narrows to a tag; the cross on the title bar goes back.
    openSheet();
    click(one("filterTab"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return one("tag_YouTube") != nullptr; }, 2000)); // the tab's options
    click(one("tag_YouTube"));
    closeSheetWith("doneButton");
    EXPECT_EQ(container->settingsProvider().state().sortType, VlessSortType::byAlphabet);
    EXPECT_EQ(serverTitles(), QStringList{u("Netherlands 3 [Fast] [YouTube]")});
    // Filtering by tag keeps the automatic row, unlike searching, which hides it.
    EXPECT_TRUE(one("autoRow"));

    click(one("closeButton"));
    EXPECT_TRUE(waitForScreen(QStringLiteral("/home")));
}

// Saves pictures in both languages and compares none of them; the assertions only make sure that
// each state is reached before it is captured.
TEST_F(LocationsWindowTest, Screenshots)
{
    QList<VlessStatic> many;
    QHash<QString, qint64> delays;
    const QStringList names = {u("Germany"), u("Finland"), u("Netherlands"), u("Sweden"), u("France"), u("Poland")};
    for (int n = 1; n <= 300; ++n) {
        // The first condition wins: 15 is divisible by both 3 and 5 and gets only [Fast], while 5
        // gets the other two tags.
        const QString tags = n % 3 == 0 ? u(" [Fast]") : n % 5 == 0 ? u(" [YouTube] [Стрим]") : QString();
        many.append(server(n, names[n % names.size()] + u(" ") + QString::number(n) + tags));
        // Mixes three cases: 1, 8 and 15 get 99999999, 2 and 13 get no delay, and the rest get an
        // even value from 80 to 878. For n = 3 that is 80 + 2 × 111 = 302. As 37 and 400 share no
        // factor, these computed values do not repeat within 300 servers, so the order has no ties
        // among them.
        if (n % 7 == 1)
            delays.insert(many.last().tag, 99999999);
        else if (n % 11 != 2)
            delays.insert(many.last().tag, 80 + 2 * ((n * 37) % 400));
    }
    // Number 0 is free because the loop starts at 1. The long title shows how a row copes with
    // text that is too wide.
    many.prepend(server(0, u("Оптимальный сервер с очень длинным названием для проверки")));
    delays.insert(many.first().tag, 90);

    for (const QString lang : {u("en"), u("ru")}) {
        SCOPED_TRACE(lang.toStdString());
        setLanguage(lang);
        connectWith(fiveServers);
        // Two of the five servers are left without a delay, so the picture shows measured and
        // unmeasured rows together.
        measure({{fiveServers[0].tag, 300}, {fiveServers[1].tag, 99999999}, {fiveServers[2].tag, 240}});
        openLocations();
        saveScreenshot(u("locations_automatic_") + lang);

        click(serverRow(u("Netherlands 3 [Fast] [YouTube]")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return key().currentVlessStatic.has_value(); }, 2000));
        saveScreenshot(u("locations_manual_") + lang);

        type(u("e"));
        saveScreenshot(u("locations_search_") + lang);
        erase(1);

        openSheet();
        saveScreenshot(u("locations_sheet_") + lang);
        closeSheetWith("cancelButton");

        await(connection().disconnect());
        // The choice made above belongs to the five servers and would otherwise stay in the key,
        // as connectWith() replaces only the servers. The explicitly empty optional clears it.
        await(keys().updateKey(key().copyWith({.currentVlessStatic = std::optional<VlessStatic>()})));
        connectWith(many);
        measure(delays);
        QTest::qWait(50);
        saveScreenshot(u("locations_many_") + lang);
        await(connection().disconnect());
        // Leaves the locations screen, so the next language starts from home and opens it afresh.
        shell->router()->pop();
        ASSERT_TRUE(waitForScreen(QStringLiteral("/home")));
    }
}

} // namespace
