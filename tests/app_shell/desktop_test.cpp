#include "app/app_shell.h"
#include "app/bootstrap.h"
#include "app/tray_icon.h"
#include "app/windows_startup_gate.h"
#include "core/router/app_router.h"
#include "presentation/providers/di/providers.h"
#include "presentation/providers/settings/settings_provider.h"
#include "presentation/providers/vpn/vpn_keys_provider.h"

#include "shell_fixture.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

#include <QCoro/QCoroTask>

#include <set>

namespace {

// The program's window and tray on a real X server with a window manager and a system tray
// (tests/support/x_session.sh starts them): the paths offscreen rendering never takes.
class DesktopTest : public ShellFixture
{
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
            << "run it through tests/support/x_session.sh";
        // The window manager puts up its tray a moment after it starts.
        ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000));
    }

    void TearDown() override
    {
        shell.reset();
        container.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ShellFixture::TearDown();
    }

    // The shell's window step, noting whether the window showed before it had content.
    class WatchedWindow : public StartupWindow
    {
    public:
        explicit WatchedWindow(DesktopTest &test)
            : m_test(test)
        {
        }
        QCoro::Task<> initWindow() override
        {
            DesktopTest &t = m_test;
            co_await t.shell->initWindow();
            QQuickWindow *w = t.shell->window();
            t.shownBeforeContent = w->isVisible();
            QObject::connect(w, &QWindow::visibleChanged, w, [&t](bool visible) {
                if (visible && !t.contentWhenShown)
                    t.contentWhenShown = t.shell->currentPageItem() != nullptr;
            });
        }

    private:
        DesktopTest &m_test;
    };

    // Started as main() starts the program: no connection controller yet, the real quit path.
    void start()
    {
        KelvoDll::setLibraryPathForTests(home.filePath(QStringLiteral("none.so")));
        shell = std::make_unique<AppShell>();
        container = std::make_unique<ProviderContainer>();
        container->setDataDirectory(home.filePath(QStringLiteral("store")));
        WatchedWindow watched(*this);
        await(bootstrap(*container, watched));
        await(container->settingsProvider().loaded());
        await(container->vpnKeysProvider().loaded());
        ASSERT_TRUE(await(container->vpnKeysProvider().addKey(
            QStringLiteral("vless://"
                           "0b6f8c1e-4d2a-4a57-9a31-000000000001@s1.example:443?security=reality&pbk="
                           "F7Zzs5evz6n6EPxLbf4h1HjcoNGD2B7ZA8So-Ok2-A0"
                           "&sid=01&sni=www.example.com&type=tcp#Germany%201"))));
        shell->attach(*container, 10);
        shell->gate()->setQuitDelay(std::chrono::milliseconds(50));
        QObject::connect(shell->gate(), &WindowsStartupGate::exitRequested, shell.get(),
                         [this](int code) { exitCodes.push_back(code); });
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shell->window()));
    }

    bool waitForHome()
    {
        return QTest::qWaitFor(
            [&] {
                QQuickItem *page = shell->currentPageItem();
                return shell->router()->location() == QLatin1String("/home") && page
                       && qvariant_cast<QQuickItem *>(page->property("screenItem"));
            },
            5000);
    }

    static QQuickItem *child(QQuickItem *root, const char *objectName)
    {
        for (QQuickItem *item : root ? root->childItems() : QList<QQuickItem *>()) {
            if (item->objectName() == QLatin1String(objectName))
                return item;
            if (QQuickItem *found = child(item, objectName))
                return found;
        }
        return nullptr;
    }

    // What the X server shows of the window, not a fresh render of the scene.
    QImage onScreen() const
    {
        QQuickWindow *w = shell->window();
        QSignalSpy swapped(w, &QQuickWindow::frameSwapped);
        w->update();
        swapped.wait(2000);
        return w->screen()->grabWindow(w->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    }

    static void saveShot(const QImage &image, const QString &name)
    {
        QDir().mkpath(QStringLiteral(KELVO_SCREENSHOT_DIR));
        image.save(QStringLiteral(KELVO_SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
    }

    std::unique_ptr<AppShell> shell;
    std::unique_ptr<ProviderContainer> container;
    std::vector<int> exitCodes;
    bool shownBeforeContent = false;
    std::optional<bool> contentWhenShown;
};

// "Quit" as a user reaches it: through the tray's own menu. The menu and the icon must outlive the
// click that asks for the quit (the menu still works on itself after its action's handlers return).
enum class QuitBy { Trigger, RightClickThenClick };

// Delivers the menu's mouse release itself, so it can tell whether the menu was still alive when
// the menu's own handling of the click returned.
class ReleaseWatch : public QObject
{
public:
    explicit ReleaseWatch(QMenu *menu)
        : m_menu(menu)
    {
        menu->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_menu || event->type() != QEvent::MouseButtonRelease)
            return false;
        watched->removeEventFilter(this);
        QPointer<QObject> guard(watched);
        watched->event(event);
        released = true;
        menuOutlivedTheRelease = !guard.isNull();
        return true;
    }
    bool released = false;
    bool menuOutlivedTheRelease = false;

private:
    QPointer<QMenu> m_menu;
};

class TrayQuitTest : public DesktopTest, public ::testing::WithParamInterface<QuitBy>
{
protected:
    static void xdotool(const QStringList &args)
    {
        QProcess p;
        p.start(QStringLiteral("xdotool"), args);
        ASSERT_TRUE(p.waitForFinished(5000)) << "xdotool " << args.join(u' ').toStdString();
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }
};

TEST_P(TrayQuitTest, QuitFromTheTrayMenuExitsWithZeroAndNothingIsFreedUnderTheMenu)
{
    start();
    TrayIcon *tray = shell->tray();
    ASSERT_TRUE(tray->isShown());
    // The connection's entry joins "Quit" once the window has drawn its first frame.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tray->menu() && tray->menu()->actions().size() == 2; }, 5000));
    QPointer<QMenu> menu = tray->menu();
    ASSERT_TRUE(menu);
    QList<QAction *> actions = menu->actions();
    QPointer<QAction> quit = actions.last();
    EXPECT_EQ(quit->text(), QStringLiteral("Quit"));

    if (GetParam() == QuitBy::Trigger) {
        quit->trigger();
        // Back from the handlers: the menu and its action are still there for the menu's own code.
        EXPECT_TRUE(menu);
        EXPECT_TRUE(quit);
    } else {
        // A real right click on the icon in the tray, then a real click on the entry.
        const QRect icon = tray->geometry();
        ASSERT_TRUE(icon.isValid());
        xdotool({QStringLiteral("mousemove"), QString::number(icon.center().x()), QString::number(icon.center().y()),
                 QStringLiteral("click"), QStringLiteral("3")});
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu && menu->isVisible(); }, 5000));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu->windowHandle()));
        const QPoint entry = menu->mapToGlobal(menu->actionGeometry(quit).center());
        ReleaseWatch watch(menu);
        xdotool({QStringLiteral("mousemove"), QString::number(entry.x()), QString::number(entry.y()),
                 QStringLiteral("click"), QStringLiteral("1")});
        ASSERT_TRUE(QTest::qWaitFor([&] { return watch.released; }, 5000));
        EXPECT_TRUE(watch.menuOutlivedTheRelease);
    }

    ASSERT_TRUE(QTest::qWaitFor([&] { return !exitCodes.empty(); }, 5000));
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    EXPECT_FALSE(tray->isShown());
    EXPECT_EQ(tray->menu(), nullptr);
    // Gone once control was back in the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(menu);
}

INSTANTIATE_TEST_SUITE_P(Tray, TrayQuitTest, ::testing::Values(QuitBy::Trigger, QuitBy::RightClickThenClick),
                         [](const auto &info) {
                             return info.param == QuitBy::Trigger ? "Trigger" : "RightClickThenClick";
                         });

// The window carries the program's icon for the title bar and the taskbar, and is mapped only
// with its content: never an empty frame first.
TEST_F(DesktopTest, WindowHasItsIconAndIsFirstShownWithItsContent)
{
    start();
    EXPECT_FALSE(shownBeforeContent);
    ASSERT_TRUE(contentWhenShown.has_value());
    EXPECT_TRUE(*contentWhenShown);

    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(shell->window()->winId()), QStringLiteral("_NET_WM_ICON")});
    ASSERT_TRUE(xprop.waitForFinished(5000));
    const QString icon = QString::fromUtf8(xprop.readAllStandardOutput());
    EXPECT_TRUE(icon.contains(QStringLiteral("Icon (16 x 16)"))) << icon.left(200).toStdString();
    EXPECT_TRUE(icon.contains(QStringLiteral("Icon (32 x 32)"))) << icon.left(200).toStdString();

    // The splash the user sees first: white ring and title on the navy page.
    const QImage shot = onScreen();
    saveShot(shot, QStringLiteral("x11_first_frame"));
    std::set<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 4)
        for (int x = 0; x < shot.width(); x += 4)
            colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 2u) << "an empty frame";
}

// The pixel font is drawn as whole pixels on a desktop that asks for sub-pixel text (the session
// sets Xft.rgba: rgb as LCD desktops do): every pixel of a label is the label's or the face's colour.
TEST_F(DesktopTest, PixelFontLabelsAreCrispOnALcdDesktop)
{
    start();
    ASSERT_TRUE(waitForHome());
    QQuickItem *screen = qvariant_cast<QQuickItem *>(shell->currentPageItem()->property("screenItem"));
    QQuickItem *tab = child(screen, "setupTab"); // raised: a plain face behind its label
    ASSERT_TRUE(tab);
    QQuickItem *label = nullptr;
    QList<QQuickItem *> stack = tab->childItems();
    while (!stack.isEmpty() && !label) {
        QQuickItem *item = stack.takeFirst();
        if (item->inherits("QQuickText"))
            label = item;
        stack.append(item->childItems());
    }
    ASSERT_TRUE(label);
    ASSERT_EQ(label->property("font").value<QFont>().family(), QStringLiteral("kelvo"));

    const qreal dpr = shell->window()->devicePixelRatio();
    const QRectF box = label->mapRectToScene(QRectF(0, 0, label->width(), label->height()));
    const QColor ink = label->property("color").value<QColor>();
    // The X server shows a swapped frame a moment later: look again until the label is there (whether
    // it came is checked below, with the colours).
    QImage shot;
    QRect area;
    static_cast<void>(QTest::qWaitFor(
        [&] {
            shot = onScreen();
            area = QRect((box.topLeft() * dpr).toPoint(), (box.size() * dpr).toSize()).intersected(shot.rect());
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    if (shot.pixel(x, y) == ink.rgb())
                        return true;
            return false;
        },
        3000));
    saveShot(shot, QStringLiteral("x11_main_shell"));
    ASSERT_FALSE(area.isEmpty());
    std::set<QRgb> colours;
    int fringed = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = QColor::fromRgb(shot.pixel(x, y));
            colours.insert(c.rgb());
            const int spread = std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()});
            if (spread > 8)
                ++fringed;
        }
    }
    EXPECT_EQ(fringed, 0) << "coloured pixels in a grey label";
    EXPECT_TRUE(colours.count(ink.rgb())) << "the label is drawn";
    EXPECT_EQ(colours.size(), 2u) << "only the ink and the face, no shades between";
}

} // namespace
