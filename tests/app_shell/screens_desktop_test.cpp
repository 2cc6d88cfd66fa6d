#include "core/router/app_router.h"
#include "core/router/routes.h"
#include "window_items.h"

#include "connection_fixture.h"
#include "screen_window_fixture.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>

namespace {

// The screens in the program's window on a real X server (tests/support/x_session.sh), reached with the
// real pointer: what a user's double click does, and what the pixel font looks like on screen.
class ScreensDesktopTest : public ScreenWindowFixture
{
protected:
    void SetUp() override
    {
        ScreenWindowFixture::SetUp();
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
            << "run it through tests/support/x_session.sh";
        bootstrapShell();
        ASSERT_TRUE(await(container->vpnKeysProvider().addKey(
            QStringLiteral("vless://"
                           "0b6f8c1e-4d2a-4a57-9a31-000000000001@s1.example:443?security=reality&pbk="
                           "F7Zzs5evz6n6EPxLbf4h1HjcoNGD2B7ZA8So-Ok2-A0&sid=01"
                           "&sni=www.example.com&type=tcp#Germany%201"))));
        shell->attach(*container, 10);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shell->window()));
        ASSERT_TRUE(waitFor(AppRoutes::home()));
    }

    VpnKeysNotifier &keys() { return container->vpnKeysProvider(); }
    VpnKey key() { return keys().state().keys.first(); }

    // Connects with a key of `count` servers on loopback, the first one tagged.
    void connectWithServers(int count)
    {
        QList<VlessStatic> servers;
        for (int n = 1; n <= count; ++n) {
            VlessStatic s = server(n, n == 1 ? u("Germany 1 [P2P]") : u("Server ") + QString::number(n));
            s.port = 39285;
            servers.append(s);
        }
        await(keys().updateKey(key().copyWith({.vlessStatics = servers})));
        await(container->connectionProvider().connect(key()));
        ASSERT_EQ(container->connectionProvider().state().status, VpnConnectionStatus::connected);
        ASSERT_TRUE(QTest::qWaitFor([&] { return find("serverAddress") != nullptr; }, 3000));
    }

    QQuickItem *screen() const
    {
        QQuickItem *page = shell->currentPageItem();
        return page ? qvariant_cast<QQuickItem *>(page->property("screenItem")) : nullptr;
    }
    bool waitFor(const QString &location)
    {
        return QTest::qWaitFor([&] { return shell->router()->location() == location && screen(); }, 5000);
    }
    QQuickItem *find(const char *objectName) const
    {
        return window_items::find(shell->window()->contentItem(), objectName);
    }

    QPoint globalCentreOf(QQuickItem *item) const
    {
        return shell->window()->mapToGlobal(item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }

    // A double click as a hand makes it: each press held a moment, the second soon after the first
    // release, all within the double-click time.
    void doubleClick(const QPoint &global)
    {
        shell->window()->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(shell->window()));
        const QString hold = QStringLiteral("0.05"), gap = QStringLiteral("0.08");
        xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
                 QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("sleep"), hold,
                 QStringLiteral("mouseup"), QStringLiteral("1"), QStringLiteral("sleep"), gap,
                 QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("sleep"), hold,
                 QStringLiteral("mouseup"), QStringLiteral("1")});
    }

    static void xdotool(const QStringList &args)
    {
        QProcess p;
        p.start(QStringLiteral("xdotool"), args);
        ASSERT_TRUE(p.waitForFinished(5000)) << "xdotool " << args.join(u' ').toStdString();
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }

    // What the X server shows of the window once the last change has been drawn.
    QImage onScreen() const
    {
        QQuickWindow *w = shell->window();
        QSignalSpy swapped(w, &QQuickWindow::frameSwapped);
        w->update();
        swapped.wait(2000);
        QTest::qWait(100);
        return w->screen()->grabWindow(w->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    }

    static void save(const QImage &image, const QString &name)
    {
        QDir().mkpath(QStringLiteral(KELVO_SCREENSHOT_DIR));
        ASSERT_TRUE(image.save(QStringLiteral(KELVO_SCREENSHOT_DIR "/") + name + QStringLiteral(".png")));
    }

    // `item`'s part of `shot`, four times larger, pixel for pixel: small text checked by eye.
    QImage zoomed(const QImage &shot, QQuickItem *item) const
    {
        const qreal dpr = shell->window()->devicePixelRatio();
        const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        const QRect area = QRect((box.topLeft() * dpr).toPoint(), (box.size() * dpr).toSize()).intersected(shot.rect());
        return shot.copy(area).scaled(area.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
};

// A double click on the location bar while connected opens the locations once; its second click lands
// on the new page but began as part of a gesture on home, so it picks no server.
TEST_F(ScreensDesktopTest, DoubleClickOnTheLocationBarPicksNoServerOnTheLocationsPage)
{
    connectWithServers(40);
    const std::optional<VlessStatic> before = key().currentVlessStatic;
    QQuickItem *bar = find("locationBar");
    ASSERT_TRUE(bar);
    // Left of the refresh button, which has its own action.
    const QPoint target =
        shell->window()->mapToGlobal(bar->mapToScene(QPointF(bar->width() / 3, bar->height() / 2)).toPoint());
    doubleClick(target);
    ASSERT_TRUE(waitFor(AppRoutes::locations()));
    QTest::qWait(400);

    // The second click did land on a server row: the test shows something.
    bool rowUnderPointer = false;
    for (QQuickItem *row : window_items::all(shell->window()->contentItem(), "serverRow")) {
        const QPointF local = row->mapFromScene(shell->window()->mapFromGlobal(target));
        rowUnderPointer = rowUnderPointer || row->contains(local);
    }
    EXPECT_TRUE(rowUnderPointer) << "no server row under the pointer on the locations page";

    EXPECT_EQ(shell->router()->location(), AppRoutes::locations());
    EXPECT_EQ(key().currentVlessStatic.has_value(), before.has_value());
    if (key().currentVlessStatic && before)
        EXPECT_EQ(key().currentVlessStatic->tag, before->tag);
    EXPECT_EQ(vpn->locationChanges, 0);

    // A click of its own on the locations page still picks the server under the pointer.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return key().currentVlessStatic.has_value(); }, 3000));
}

// A double click on the keys screen's "+" opens the ways of adding a key; the close button of that
// page lies under the pointer, and the second click must not close it again.
TEST_F(ScreensDesktopTest, DoubleClickOnAddKeyLeavesTheNewPageOpen)
{
    shell->router()->push(AppRoutes::keys());
    ASSERT_TRUE(waitFor(AppRoutes::keys()));
    QQuickItem *add = find("addKeyButton");
    ASSERT_TRUE(add);
    // Its upper part: the other page's title bar is lower, its close button smaller.
    const QPoint target = shell->window()->mapToGlobal(add->mapToScene(QPointF(20, 8)).toPoint());
    doubleClick(target);
    QTest::qWait(600);
    ASSERT_EQ(shell->router()->location(), AppRoutes::auth()) << "the second click closed the page the first opened";

    QQuickItem *close = find("closeButton");
    ASSERT_TRUE(close);
    EXPECT_TRUE(close->contains(close->mapFromScene(shell->window()->mapFromGlobal(target))))
        << "the close button is not under the pointer";
    EXPECT_EQ(shell->router()->location(), AppRoutes::auth());

    // A click of its own closes it.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(waitFor(AppRoutes::keys()));
}

// The four screens as the X server shows them, in both languages, and the small text of home zoomed:
// the address "127.0.0.1:39285" and the tag "P2P" must read as such.
TEST_F(ScreensDesktopTest, FourScreensInBothLanguages)
{
    connectWithServers(12);
    for (const QString lang : {QStringLiteral("en"), QStringLiteral("ru")}) {
        await(container->settingsProvider().setLocale(lang));
        QCoreApplication::processEvents();
        ASSERT_TRUE(waitFor(AppRoutes::home()));
        QTest::qWait(300); // the disc's colour change
        const QImage home = onScreen();
        save(home, QStringLiteral("x11_home_") + lang);
        ASSERT_TRUE(find("serverAddress"));
        EXPECT_EQ(find("serverAddress")->property("text").toString(), u("127.0.0.1:39285"));
        save(zoomed(home, find("serverAddress")), QStringLiteral("x11_zoom_address_") + lang);
        ASSERT_TRUE(find("locationTags"));
        save(zoomed(home, find("locationTags")), QStringLiteral("x11_zoom_tags_") + lang);

        const QString screens[] = {AppRoutes::locations(), AppRoutes::keys(), AppRoutes::addKey()};
        for (const QString &route : screens) {
            shell->router()->push(route);
            ASSERT_TRUE(waitFor(route));
            QTest::qWait(200);
            QString name = route.mid(1);
            name.replace(u'/', u'_');
            save(onScreen(), QStringLiteral("x11_") + name + u'_' + lang);
            shell->router()->pop();
            ASSERT_TRUE(waitFor(AppRoutes::home()));
        }
    }
}

} // namespace
