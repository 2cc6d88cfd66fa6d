/*
 * Drives the application shell in one process: window, tray, router, key store and dialogs, and
 * compares the program icon with what Qt reads from the same file. Most window tests go through
 * start(), which boots a ProviderContainer and an AppShell, waits for settings and keys, attaches
 * the two and records exit codes. The tests then act through real mouse events, tray signals,
 * router locations or command-line arguments, and poll the QML tree by object name or property
 * until the result shows. Provider overrides, a prepared store and the quit delay must be in place
 * before start(). The update-prompt tests do without the shell and give a startup gate their own
 * host and version source.
 */
#include "app/app_shell.h"
#include "app/bootstrap.h"
#include "app/icon_file.h"
#include "app/tray_icon.h"
#include "app/tray_status.h"
#include "app/window_manager.h"
#include "app/windows_startup_gate.h"
#include "core/router/app_router.h"
#include "core/router/routes.h"
#include "core/utils/state_notifier.h"
#include "core/utils/vless_parser.h"
#include "data/datasources/local/storage_datasource.h"
#include "platform/vpn_service.h"
#include "presentation/providers/di/providers.h"
#include "presentation/providers/settings/settings_provider.h"
#include "presentation/providers/version/app_version_status.h"
#include "presentation/providers/vpn/vpn_keys_provider.h"
#include "presentation/qml/app/app_state.h"
#include "version_stand_in.h"

#include <QPointer>
#include <QSignalSpy>

#include "shell_fixture.h"

#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <QCoro/QCoroTimer>

namespace {

// The real window, started the way the program starts it, offscreen.
class WindowTest : public ShellFixture
{
protected:
    void SetUp() override
    {
        // The base fixture comes first. The container is made here and not in start(), so that a
        // test can still override providers or write into the store directory before anything is
        // loaded.
        ShellFixture::SetUp();
        container = std::make_unique<ProviderContainer>();
        container->setDataDirectory(home.filePath(QStringLiteral("store")));
    }

    // Tests override providers of `container` before this.
    void start(bool hasKeys, int splashDelay = 10)
    {
        // Set before bootstrap, to a file under the test's home that no test here creates.
        KelvoDll::setLibraryPathForTests(home.filePath(QStringLiteral("none.so")));
        shell = std::make_unique<AppShell>();
        await(bootstrap(*container, *shell));
        // Settings and keys have finished loading before the shell is attached, so the splash
        // meets a settled state. SplashWaitsForTheStoredKeysBeforeChoosingItsWay repeats these
        // steps without the waits because it needs the keys still loading.
        await(container->settingsProvider().loaded());
        await(container->vpnKeysProvider().loaded());
        // The key is added before attach(), so the splash already finds it when it chooses between
        // sign-in and home. A failed ASSERT leaves start() only; the calling test goes on.
        if (hasKeys)
            ASSERT_TRUE(await(container->vpnKeysProvider().addKey(link(1))));
        shell->attach(*container, splashDelay);
        // quitDelay is read once, here, so a test that wants another delay must set it before
        // start().
        shell->gate()->setQuitDelay(quitDelay);
        // An exit request is recorded instead of ending the test process. The shell is the context
        // object, so the connection ends with it, and onExit is looked up at the time of the
        // signal.
        QObject::connect(shell->gate(), &WindowsStartupGate::exitRequested, shell.get(), [this](int code) {
            exitCodes.push_back(code);
            if (onExit)
                onExit(code);
        });
    }

    static QString link(int n)
    {
        // A single arg() fills every %1 and leaves %20 alone, since it replaces only the
        // lowest-numbered marker; a second arg() would overwrite the encoded space. link(2) has
        // the host s2.example and ends in "#Germany%202", which the key list shows as "Germany 2".
        return QStringLiteral("vless://"
                              "0b6f8c1e-4d2a-4a57-9a31-00000000000%1@s%1.example:443?security=reality&pbk="
                              "F7Zzs5evz6n6EPxLbf4h1HjcoNGD2B7ZA8So-Ok2-A0"
                              "&sid=01&sni=www.example.com&type=tcp#Germany%20%1")
            .arg(n);
    }

    void TearDown() override
    {
        // The shell was given a reference to the container, so it has to go first. Leaving this to
        // the members' destructors would reverse the order, because the container is declared
        // after the shell.
        shell.reset();
        container.reset();
        ShellFixture::TearDown();
    }

    QQuickWindow *window() const { return shell->window(); }

    // The screen item of the page on top, once its file has loaded.
    QQuickItem *screen() const
    {
        // Null while no page is routed, and also while the page has no screenItem yet, since
        // casting an invalid or empty variant gives a null pointer.
        QQuickItem *page = shell->currentPageItem();
        return page ? qvariant_cast<QQuickItem *>(page->property("screenItem")) : nullptr;
    }

    bool waitForScreen(const QString &location)
    {
        // Both conditions count: the router can already report the new location while the page's
        // QML is still loading. The result is false after five seconds.
        return QTest::qWaitFor([&] { return shell->router()->location() == location && screen(); }, 5000);
    }

    // Searches the visual tree: delegates of repeaters are not QObject children of their view.
    static QQuickItem *child(QQuickItem *root, const char *objectName)
    {
        // Accepting null lets calls be chained, as in child(screen(), "homeButton"); a missing
        // screen then ends as a null item that click() reports.
        if (!root)
            return nullptr;
        // Depth first, with an item tested before its own descendants. The root itself is not
        // tested, and the first match wins.
        for (QQuickItem *item : root->childItems()) {
            if (item->objectName() == QLatin1String(objectName))
                return item;
            if (QQuickItem *found = child(item, objectName))
                return found;
        }
        return nullptr;
    }

    // The shown dialog with `title` and buttons; null when there is none.
    QQuickItem *dialogTitled(const QString &title) const
    {
        QList<QQuickItem *> items;
        visualTree(window()->contentItem(), items);
        // A title alone is not enough, as other items may carry one too; the "actions" property is
        // what marks a dialog here.
        for (QQuickItem *item : items)
            if (item->property("title").toString() == title && item->property("actions").isValid())
                return item;
        return nullptr;
    }
    static void visualTree(QQuickItem *root, QList<QQuickItem *> &out)
    {
        // Parents are listed before their children and the root is left out. The list is appended
        // to and not cleared, so callers pass a fresh one for each look at the tree.
        for (QQuickItem *item : root->childItems()) {
            out.append(item);
            visualTree(item, out);
        }
    }

    void click(QQuickItem *item)
    {
        // Turns a missing item into a test failure instead of a null dereference. It returns from
        // click() only, so the caller continues.
        ASSERT_TRUE(item);
        // The event goes to the window, so the item's centre is converted from its own coordinates
        // to those of the scene.
        const QPoint p = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(window(), Qt::LeftButton, {}, p);
    }

    void saveScreenshot(const QString &name)
    {
        // Saving does not create folders, so the directory is made first; mkpath also succeeds
        // when it already exists.
        QDir().mkpath(QStringLiteral(KELVO_SCREENSHOT_DIR));
        // Let the last change reach the screen before grabbing it.
        QTest::qWait(50);
        const QImage image = window()->grabWindow();
        ASSERT_FALSE(image.isNull());
        ASSERT_TRUE(image.save(QStringLiteral(KELVO_SCREENSHOT_DIR "/") + name + QStringLiteral(".png")));
    }

    void setLanguage(const QString &code)
    {
        await(container->settingsProvider().setLocale(code));
        // Runs the event loop once so that updates posted by the locale change are delivered
        // before the test reads any text.
        QCoreApplication::processEvents();
    }

    // The busy ring of the look is ours (ProgressRing), never the stock style's indicator.
    bool hasPixelRingAndNoStockIndicator() const
    {
        QList<QQuickItem *> items;
        visualTree(window()->contentItem(), items);
        bool ring = false;
        for (QQuickItem *item : items) {
            // The two checks are uneven on purpose: a stock indicator fails the result even when
            // hidden, while the pixel ring counts only when visible.
            if (item->inherits("QQuickBusyIndicator"))
                return false;
            ring = ring || (item->objectName() == QLatin1String("progressRing") && item->isVisible());
        }
        return ring;
    }

    std::unique_ptr<AppShell> shell;
    std::unique_ptr<ProviderContainer> container;
    std::vector<int> exitCodes;
    // Optional hook, called synchronously after the code was stored in exitCodes. QuitTest uses it
    // to sample the tray at the very moment of the exit.
    std::function<void(int)> onExit;
    std::chrono::milliseconds quitDelay{1000};
};

TEST_F(WindowTest, OpensWithItsOptionsAndTheSplashLeadsToSignInWithoutKeys)
{
    start(false);
    QQuickWindow *w = window();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->size(), QSize(393, 752));
    EXPECT_EQ(w->minimumSize(), QSize(393, 600));
    EXPECT_EQ(w->title(), QStringLiteral("Kelvo VPN"));
    EXPECT_EQ(w->windowStates(), Qt::WindowNoState);
    EXPECT_EQ(w->geometry().center(), w->screen()->availableGeometry().center());
    // From the first frame on the tray follows the connection: its entry stands above "Quit".
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->tray()->menuItems().size() == 2; }, 5000));
    // The expected texts come from the same TrayStatus function for a default connection state, so
    // this test checks that the tray follows it and not the wording.
    const TrayStatus::Look disconnected = TrayStatus::lookOf(VpnConnectionState{});
    EXPECT_EQ(shell->tray()->toolTip(), disconnected.toolTip);
    EXPECT_EQ(shell->tray()->menuItems()[0].label, disconnected.toggleLabel);
    EXPECT_EQ(shell->tray()->menuItems()[1].label, QStringLiteral("Quit"));

    ASSERT_TRUE(waitForScreen(QStringLiteral("/auth")));
    EXPECT_EQ(shell->currentPageItem()->property("screen").toString(), QStringLiteral("AuthScreen"));
    EXPECT_FALSE(shell->router()->canPop()); // the splash was replaced, not left below
}

TEST_F(WindowTest, WithKeysTheSplashLeadsHomeOnTheVpnTab)
{
    start(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen() != nullptr; }, 5000));
    EXPECT_EQ(shell->router()->location(), QStringLiteral("/")); // the splash stays for its delay first
    ASSERT_TRUE(waitForScreen(QStringLiteral("/home")));
    EXPECT_EQ(shell->currentPageItem()->property("screen").toString(), QStringLiteral("MainShell"));
    EXPECT_EQ(screen()->property("selected").toInt(), 0);
    EXPECT_FALSE(shell->router()->canPop());
}

// A long stored list is still being read when the window first shows; the splash waits for it rather
// than sending a user with keys to sign-in.
TEST_F(WindowTest, SplashWaitsForTheStoredKeysBeforeChoosingItsWay)
{
    // The list is made long so that it is still loading when bootstrap returns; the isLoading
    // assertion below confirms that before the real check begins.
    QStringList links;
    for (int i = 0; i < 3000; ++i)
        links << link(i);
    VpnKey key;
    key.id = QStringLiteral("stored");
    key.title = QStringLiteral("Stored");
    key.vlessStatics = VlessParser::parseSubscription(links.join(QLatin1Char('\n')));
    {
        // The inner scope ends this data source before the container opens the same directory. The
        // entry is written under the key the provider loads from.
        StorageDataSourceImpl storage(home.filePath(QStringLiteral("store")));
        await(storage.setJsonList(QStringLiteral("vpn-keys-new"), {key.toJson()}));
    }
    KelvoDll::setLibraryPathForTests(home.filePath(QStringLiteral("none.so")));
    shell = std::make_unique<AppShell>();
    await(bootstrap(*container, *shell));
    ASSERT_TRUE(container->vpnKeysProvider().state().isLoading);
    shell->attach(*container, 0); // no delay: only the keys can hold the splash

    ASSERT_TRUE(waitForScreen(QStringLiteral("/home")));
    // Comparing the whole key also shows that it survived the trip through JSON and the store
    // unchanged.
    EXPECT_EQ(container->vpnKeysProvider().state().keys, QList<VpnKey>{key});
}

TEST_F(WindowTest, CloseHidesToTheTrayAndATrayClickBringsItBack)
{
    start(true);
    // What closing does depends on whether a tray exists, so the test fixes the answer instead of
    // relying on the desktop it runs on. The next test fixes the opposite one.
    shell->tray()->setAvailableForTests(true);
    QQuickWindow *w = window();

    w->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(window(), w); // still the same window, not destroyed
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(shell->windowManager()->isSkipTaskbar());
    EXPECT_TRUE(exitCodes.empty());

    // Emitting the signal stands in for a click on the icon, which cannot be made offscreen.
    Q_EMIT shell->tray()->leftClicked();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowStates(), Qt::WindowNoState);
    // Taking the focus puts it back on the taskbar.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shell->windowManager()->isSkipTaskbar(); }, 2000));
    EXPECT_TRUE(w->isActive());
}

TEST_F(WindowTest, WithoutATrayCloseOnlyMinimisesSoTheWindowStaysReachable)
{
    start(true);
    shell->tray()->setAvailableForTests(false);
    QQuickWindow *w = window();

    w->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(w->isVisible());
    // The states are flags, so the minimised bit is tested alone. A minimised window still counts
    // as visible in Qt, which is why both checks hold together.
    EXPECT_TRUE(w->windowStates() & Qt::WindowMinimized);
    EXPECT_FALSE(shell->windowManager()->isSkipTaskbar());
    bool logged = false;
    // The local flag hides the fixture's logged() function, hence the explicit this.
    for (const auto &[level, message] : this->logged())
        logged = logged || (level == QLatin1String("WARN") && message.contains(QStringLiteral("трей недоступен")));
    EXPECT_TRUE(logged);
}

// "Quit": disconnect first (a failure is ignored), then the tray icon goes, then the exit with 0.
class StandInVpnService : public VpnService
{
public:
    StandInVpnService(std::function<void()> onDisconnect, bool fails)
        : m_onDisconnect(std::move(onDisconnect))
        , m_fails(fails)
    {
    }
    QCoro::Task<bool> checkVpnPermission() override { co_return true; }
    QCoro::Task<> connect(ConnectMode, VpnKey, SplitTunnelingConfig) override { co_return; }
    QCoro::Task<> disconnect() override
    {
        // A real suspension: if quitting did not wait for the disconnect, the exit would be
        // recorded before the line below runs.
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        // Reported before the possible throw, so that the successful and the failing run leave the
        // same first event. The exception then reaches whoever awaits the task.
        m_onDisconnect();
        if (m_fails)
            throw VpnServiceError("service did not stop");
    }
    QCoro::Task<> changeLocation() override { co_return; }

private:
    std::function<void()> m_onDisconnect;
    bool m_fails;
};

class QuitTest : public WindowTest, public ::testing::WithParamInterface<bool>
{};

TEST_P(QuitTest, DisconnectsFirstThenRemovesTheTrayIconAndExitsWithZero)
{
    const bool disconnectFails = GetParam();
    QStringList events;
    // Must precede start(), which boots the container. The inner lambda runs at the time of the
    // disconnect, so it records whether the tray icon is shown then, not when the service was
    // made.
    container->overrideWith<VpnService>([&](ProviderContainer &) {
        return std::make_unique<StandInVpnService>(
            [&] { events << QStringLiteral("disconnect tray=%1").arg(shell->tray()->isShown()); }, disconnectFails);
    });
    quitDelay = std::chrono::milliseconds(200);
    onExit = [&](int code) { events << QStringLiteral("exit %1 tray=%2").arg(code).arg(shell->tray()->isShown()); };
    start(true);

    Q_EMIT shell->tray()->menuItemClicked(QStringLiteral("quit"));
    Q_EMIT shell->tray()->menuItemClicked(QStringLiteral("quit")); // a second click while quitting

    ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() >= 2; }, 5000));
    // Leaves time for a late second disconnect or exit from the repeated click. The exact
    // comparison below would then fail, since it allows two events and no more.
    QTest::qWait(50);
    EXPECT_EQ(events, (QStringList{QStringLiteral("disconnect tray=1"), QStringLiteral("exit 0 tray=0")}));
}

// Without keys the window shows the sign-in menu, which never reads the controller: "Quit" is its
// first reader.
TEST_F(WindowTest, ReadingTheControllerAtQuitMayFailToo)
{
    // The factory throws as soon as the service is asked for, so the failure comes from reading
    // the provider and not from disconnect(). The exit must still be requested, with code 0.
    container->overrideWith<VpnService>(
        [](ProviderContainer &) -> std::unique_ptr<VpnService> { throw std::runtime_error("no VPN service"); });
    quitDelay = std::chrono::milliseconds(10);
    start(false);
    Q_EMIT shell->tray()->menuItemClicked(QStringLiteral("quit"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !exitCodes.empty(); }, 5000));
    EXPECT_EQ(exitCodes, std::vector<int>{0});
}

// The parameter means "disconnect fails", so false gives the test name ending in Succeeds and true
// the one ending in Fails.
INSTANTIATE_TEST_SUITE_P(DisconnectOutcome, QuitTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Fails" : "Succeeds"; });

TEST_F(WindowTest, UnknownPathShowsTheErrorPageWhoseButtonGoesHome)
{
    start(true);
    ASSERT_TRUE(waitForScreen(QStringLiteral("/home")));
    for (const QString lang : {QStringLiteral("en"), QStringLiteral("ru")}) {
        setLanguage(lang);
        shell->router()->go(QStringLiteral("/no-such-page"));
        // The unknown path stays as the router's location: the error page is shown in place and
        // not reached by a redirect.
        ASSERT_TRUE(waitForScreen(QStringLiteral("/no-such-page")));
        QQuickItem *text = child(screen(), "errorText");
        ASSERT_TRUE(text);
        const QString expected = lang == QLatin1String("ru") ? QStringLiteral("Страница не найдена: /no-such-page")
                                                             : QStringLiteral("Page not found: /no-such-page");
        EXPECT_EQ(text->property("text").toString(), expected);
        saveScreenshot(QStringLiteral("error_page_") + lang);

        // Going home ends each round, so the second language starts from the same page as the
        // first.
        click(child(screen(), "homeButton"));
        ASSERT_TRUE(waitForScreen(QStringLiteral("/home")));
    }
}

TEST_F(WindowTest, MainShellTabTapAnimatesThePagerAndASwipeSelectsTheTab)
{
    start(true);
    ASSERT_TRUE(waitForScreen(QStringLiteral("/home")));
    QQuickItem *shellItem = screen();
    QQuickItem *pager = child(shellItem, "pager");
    ASSERT_TRUE(pager);

    for (const QString lang : {QStringLiteral("en"), QStringLiteral("ru")}) {
        setLanguage(lang);
        saveScreenshot(QStringLiteral("main_shell_") + lang);
    }

    click(child(shellItem, "setupTab"));
    // Not at once: the pager slides there first.
    EXPECT_EQ(shellItem->property("selected").toInt(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shellItem->property("selected").toInt() == 1; }, 3000));
    EXPECT_EQ(pager->property("pageIndex").toInt(), 1);

    // A tap on the selected tab changes nothing.
    click(child(shellItem, "setupTab"));
    // Nothing should change here, so there is no condition to wait for; the pause gives a wrong
    // slide time to show itself.
    QTest::qWait(300);
    EXPECT_EQ(pager->property("pageIndex").toInt(), 1);

    // Swipe back to the VPN page: the tab follows without a tap.
    const QPointF from = pager->mapToScene(QPointF(pager->width() * 0.2, pager->height() / 2));
    // The drag goes right by 12 steps of 25 pixels, 300 in all. With a pager 393 wide it starts
    // near x = 79 and ends near 379, still inside the window. The pause at each step makes it a
    // gradual swipe instead of one jump.
    QTest::mousePress(window(), Qt::LeftButton, {}, from.toPoint());
    for (int i = 1; i <= 12; ++i)
        QTest::mouseMove(window(), (from + QPointF(i * 25, 0)).toPoint(), 10);
    QTest::mouseRelease(window(), Qt::LeftButton, {}, (from + QPointF(300, 0)).toPoint(), 10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shellItem->property("selected").toInt() == 0; }, 3000));
    EXPECT_EQ(pager->property("pageIndex").toInt(), 0);
}

TEST_F(WindowTest, SetupRouteOpensTheShellOnTheSetupTab)
{
    start(true);
    ASSERT_TRUE(waitForScreen(QStringLiteral("/home")));
    shell->router()->go(QStringLiteral("/setup"));
    ASSERT_TRUE(waitForScreen(QStringLiteral("/setup")));
    EXPECT_EQ(screen()->property("selected").toInt(), 1);
    QQuickItem *pager = child(screen(), "pager");
    ASSERT_TRUE(pager);
    // The selected tab is right at once, while the pager may need some event loop turns to reach
    // its page, so only this check waits.
    EXPECT_TRUE(QTest::qWaitFor([&] { return pager->property("pageIndex").toInt() == 1; }, 2000));
}

// The update notice: at most once per run, only with a download address, only on a shown page.
class UpdatePromptTest : public ::testing::Test, public WindowsStartupGate::UpdatePromptHost
{
protected:
    void SetUp() override
    {
        manager = std::make_unique<WindowManager>(&window);
        // The fixture passes itself as the host, so the gate's questions and prompts arrive in the
        // two overrides below.
        gate = std::make_unique<WindowsStartupGate>(container, *manager, tray, *this);
        gate->watchVersion(version, version);
    }

    QCoro::Task<QObject *> settledNavContext() override
    {
        QObject *answer = context; // the place as it is when the wait starts
        // Counts the waits under way. A return to zero tells a test that the gate has its answer.
        ++settling;
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        --settling;
        co_return answer;
    }
    // Records the address instead of opening anything, so the tests can compare the exact list of
    // prompts.
    void showUpdatePrompt(QObject *, const QString &url) override { prompts << url; }

    ProviderContainer container;
    QWindow window;
    TrayIcon tray;
    std::unique_ptr<WindowManager> manager;
    // The gate is given references to the container, the manager and the tray. They are declared
    // above it, so they are destroyed after it.
    std::unique_ptr<WindowsStartupGate> gate;
    StandInVersion version;
    // A plain QObject is enough, as the host only hands the pointer back. Setting context to null
    // plays the case of no page to show the notice on.
    QObject page;
    QObject *context = &page;
    int settling = 0;
    QStringList prompts;
};

TEST_F(UpdatePromptTest, TwoResultsWithAnUpdateGiveOnePrompt)
{
    version.publish(true, u"https://u/1"_qs);
    version.publish(true, u"https://u/2"_qs); // while the first waits for its place
    ASSERT_TRUE(QTest::qWaitFor([&] { return !prompts.isEmpty(); }, 2000));
    // The third result comes after the prompt, the second came during the wait. Both are dropped,
    // and the prompt keeps the address of the first result, not the newest one.
    version.publish(true, u"https://u/3"_qs);
    // Three times the length of the host's wait, so a second prompt wrongly started would have
    // arrived by now.
    QTest::qWait(60);
    EXPECT_EQ(settling, 0);
    EXPECT_EQ(prompts, QStringList{u"https://u/1"_qs});
}

TEST_F(UpdatePromptTest, NoAddressNoPromptAndALaterStateWithOneStillCan)
{
    // None of these three may use up the single prompt: an address without an update, an update
    // with no address, and an update with an empty one. updatePromptShown() must therefore still
    // be false afterwards.
    version.publish(false, u"https://u/1"_qs);
    version.publish(true, std::nullopt);
    version.publish(true, QString());
    QTest::qWait(50);
    EXPECT_TRUE(prompts.isEmpty());
    EXPECT_FALSE(gate->updatePromptShown());
    version.publish(true, u"https://u/2"_qs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !prompts.isEmpty(); }, 2000));
    EXPECT_EQ(prompts, QStringList{u"https://u/2"_qs});
}

TEST_F(UpdatePromptTest, NoPlaceToShowItSuppressesItForTheRestOfTheRun)
{
    // Set before publishing, because the host reads context when its wait starts. Restoring it
    // later does not change the answer already taken.
    context = nullptr;
    version.publish(true, u"https://u/1"_qs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settling == 0; }, 2000));
    context = &page;
    version.publish(true, u"https://u/2"_qs);
    QTest::qWait(50);
    EXPECT_TRUE(prompts.isEmpty());
    // True although nothing was shown: the flag means that the one attempt of this run is spent,
    // which is why the second address gave no prompt.
    EXPECT_TRUE(gate->updatePromptShown());
}

TEST_F(WindowTest, UpdateNoticeAppearsOverTheShownPageAndItsUpdateButtonHandsOnTheAddress)
{
    start(true);
    ASSERT_TRUE(waitForScreen(QStringLiteral("/home")));
    QSignalSpy updates(shell.get(), &AppShell::updateRequested);
    StandInVersion version;
    shell->gate()->watchVersion(version, version);
    version.publish(true, u"https://updates.example/KelvoVPN.exe"_qs);
    QQuickItem *dialog = nullptr;
    // The assignment inside the condition keeps the dialog found by the last poll for the checks
    // that follow.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = dialogTitled(QLatin1String("New version!"))); }, 3000));
    EXPECT_FALSE(dialog->property("showIcon").toBool());
    // Buttons are named by position, and the update button is the first here. In a dialog with one
    // button, action0 is the closing one.
    QQuickItem *update = child(dialog, "action0");
    ASSERT_TRUE(update);
    click(update);
    ASSERT_TRUE(QTest::qWaitFor([&] { return updates.size() == 1; }, 2000));
    EXPECT_EQ(updates.at(0).at(0).toString(), u"https://updates.example/KelvoVPN.exe"_qs);
}

TEST_F(WindowTest, DeepLinkNavigationAddsTheKeyToTheKeysState)
{
    start(false);
    ASSERT_TRUE(waitForScreen(QStringLiteral("/auth")));
    // The inner link has its own "?", "&" and "#", so unencoded it would be cut apart by the outer
    // address. Its "%20" becomes "%2520": one decoding restores the link and the next one gives
    // the title "Germany 2".
    const QString deepLink =
        QStringLiteral("kelvovpn://app/add-key?key=") + QString::fromUtf8(QUrl::toPercentEncoding(link(2)));
    shell->router()->go(deepLink);
    VpnKeysNotifier &keys = container->vpnKeysProvider();
    ASSERT_TRUE(QTest::qWaitFor([&] { return keys.state().keys.size() == 1; }, 3000));
    EXPECT_EQ(keys.state().keys.at(0).title, QStringLiteral("Germany 2"));
    // Navigating by the router leaves the deep link as the location, unlike receiveArguments(),
    // after which the shown page stays.
    EXPECT_EQ(shell->router()->location(), deepLink);
}

// Another start hands over its command line: the window comes back from the tray, and a link of ours
// among the arguments adds its key through the deep-link hook while the page shown stays.
TEST_F(WindowTest, ArgumentsOfAnotherStartBringTheWindowBackAndFollowTheirLink)
{
    start(false);
    ASSERT_TRUE(waitForScreen(QStringLiteral("/auth")));
    window()->hide();
    const auto keyParameter = [](int n) { return QString::fromUtf8(QUrl::toPercentEncoding(link(n))); };
    // The program path and the flag must be passed over. The foreign link carries key 4 and ours
    // key 3, so the title shows which of them was followed.
    shell->receiveArguments({QStringLiteral("/opt/kelvo/kelvo-vpn"), QStringLiteral("--flag"),
                             QStringLiteral("https://elsewhere.example/add-key?key=") + keyParameter(4),
                             QStringLiteral("kelvovpn://app/add-key?key=") + keyParameter(3)});
    EXPECT_TRUE(window()->isVisible());
    VpnKeysNotifier &keys = container->vpnKeysProvider();
    ASSERT_TRUE(QTest::qWaitFor([&] { return keys.state().keys.size() == 1; }, 3000));
    EXPECT_EQ(keys.state().keys.at(0).title, QStringLiteral("Germany 3"));
    // Time for the foreign link to add its key if it were followed after all; the count is then
    // checked again.
    QTest::qWait(100);
    EXPECT_EQ(keys.state().keys.size(), 1) << "a link on a foreign host is no deep link";
    EXPECT_EQ(shell->router()->location(), QStringLiteral("/auth"));
}

// A link whose key cannot be added, or that asks in a form we do not know, is answered in the window
// instead of ending in silence.
TEST_F(WindowTest, ALinkThatAddsNothingSaysWhy)
{
    start(false);
    ASSERT_TRUE(waitForScreen(QStringLiteral("/auth")));
    const QString program = QStringLiteral("/opt/kelvo/kelvo-vpn");
    // The first link has the known form but a bad key. The second lacks the "app" host, so
    // "add-key" is read as the host, and the answer must name the form that is understood.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("kelvovpn://app/add-key?key=not-a-key"), QStringLiteral("Invalid key")},
        {QStringLiteral("kelvovpn://add-key?key=") + QString::fromUtf8(QUrl::toPercentEncoding(link(2))),
         QStringLiteral("kelvovpn://app/add-key")},
    };
    for (const auto &[deepLink, said] : cases) {
        shell->receiveArguments({program, deepLink});
        QQuickItem *dialog = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                QList<QQuickItem *> items;
                visualTree(window()->contentItem(), items);
                // The dialog is found by its message, because the cases fix no title. Without a
                // break the last match in tree order is taken.
                for (QQuickItem *item : items)
                    if (item->property("actions").isValid() && item->property("message").toString().contains(said))
                        dialog = item;
                return dialog != nullptr;
            },
            3000))
            << deepLink.toStdString();
        // The dialog may be deleted once it closes. The guarded pointer then turns null, so the
        // wait below can accept either a deleted or a hidden dialog before the next case begins.
        QPointer<QQuickItem> shown = dialog;
        QQuickItem *close = child(dialog, "action0");
        ASSERT_TRUE(close);
        click(close);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !shown || !shown->isVisible(); }, 3000));
    }
    EXPECT_TRUE(container->vpnKeysProvider().state().keys.isEmpty());
}

// A store that could not be read is told in the window, once, with where its copy is.
TEST_F(WindowTest, StoreThatCouldNotBeReadIsToldOnceInTheWindow)
{
    const QString store = home.filePath(QStringLiteral("store"));
    ASSERT_TRUE(QDir().mkpath(store));
    // The text stops in the middle of a string, so the file as a whole is not valid JSON. It has
    // to be there before start() loads the store.
    writeFile(store + QStringLiteral("/preferences.json"), "{\"vpn-keys-new\": \"[{\\\"id\\\": ");
    start(false);
    // The damaged file is kept under a new name with a changing suffix, so the test looks it up by
    // pattern. Exactly one copy may exist, and its full path must appear in the dialog.
    const QStringList aside = QDir(store).entryList({QStringLiteral("preferences.json.corrupt-*")});
    ASSERT_EQ(aside.size(), 1);
    QQuickItem *dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = dialogTitled(QStringLiteral("Error"))) != nullptr; }, 3000));
    EXPECT_TRUE(dialog->property("message").toString().contains(
        QDir::toNativeSeparators(store + QLatin1Char('/') + aside.first())))
        << dialog->property("message").toString().toStdString();
    // Gives a second dialog time to appear before the whole tree is counted; dialogTitled() would
    // stop at the first one and not notice it.
    QTest::qWait(100);
    QList<QQuickItem *> items;
    visualTree(window()->contentItem(), items);
    EXPECT_EQ(std::count_if(items.begin(), items.end(),
                            [](QQuickItem *item) {
                                return item->property("title").toString() == QLatin1String("Error")
                                       && item->property("actions").isValid();
                            }),
              1);
}

} // namespace

namespace {

// The root view follows the platform description: the pixel ring while pending, a plain error when it
// failed, in the window's language.
TEST_F(WindowTest, RootViewShowsLoadingAndErrorFramesByThePlatformState)
{
    start(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen() != nullptr; }, 5000));
    // Collects the texts afresh on each call, because items are replaced as the state changes.
    // Visibility includes that of the parents, so text inside a hidden frame is not counted.
    auto texts = [&] {
        QStringList found;
        QList<QQuickItem *> items;
        visualTree(window()->contentItem(), items);
        for (QQuickItem *item : items)
            if (item->isVisible() && item->property("text").isValid())
                found << item->property("text").toString();
        return found;
    };
    setLanguage(QStringLiteral("en"));
    shell->state()->setPlatformStatus(AppState::Error);
    ASSERT_TRUE(QTest::qWaitFor([&] { return texts().contains(QStringLiteral("Initialization error")); }, 2000));
    EXPECT_EQ(shell->currentPageItem(), nullptr); // no routed screen underneath
    // The language changes while the error frame is up, so its text has to be translated in place,
    // without a new platform state.
    setLanguage(QStringLiteral("ru"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return texts().contains(QStringLiteral("Ошибка инициализации")); }, 2000));

    shell->state()->setPlatformStatus(AppState::Loading);
    // The error text must go first; otherwise the null page below could still be the one left from
    // the error state.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !texts().contains(QStringLiteral("Ошибка инициализации")); }, 2000));
    EXPECT_EQ(shell->currentPageItem(), nullptr);
    EXPECT_TRUE(hasPixelRingAndNoStockIndicator());

    shell->state()->setPlatformStatus(AppState::Ready);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shell->currentPageItem() != nullptr; }, 2000));
}

TEST_F(WindowTest, SplashTurnsThePixelRing)
{
    // With a delay of a minute the splash cannot move on while the ring is checked and the picture
    // is taken.
    start(true, 60000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen() != nullptr; }, 5000));
    EXPECT_EQ(shell->router()->location(), QStringLiteral("/"));
    EXPECT_TRUE(hasPixelRingAndNoStockIndicator());
    saveScreenshot(QStringLiteral("splash"));
}

// Widening or maximising the window keeps the selected page in view, and the tabs keep working.
TEST_F(WindowTest, ResizingOnTheSetupTabKeepsTheSetupPage)
{
    start(true);
    ASSERT_TRUE(waitForScreen(QStringLiteral("/home")));
    QQuickItem *shellItem = screen();
    QQuickItem *pager = child(shellItem, "pager");
    ASSERT_TRUE(pager);
    // The page the pager shows: the one whose left edge is at the pager's left edge.
    auto shownPage = [&] {
        for (int index : {0, 1}) {
            QQuickItem *page = nullptr;
            // The pager is known here only as a QQuickItem, so its method is called by name. The
            // page stays null when the call fails or that page has not been created.
            QMetaObject::invokeMethod(pager, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, page), Q_ARG(int, index));
            // Position and width must both match to within half a pixel, which allows for
            // fractional layout. Between two pages, or when a page still has the old width, no
            // index fits and the result is -1.
            if (page && std::abs(page->mapToItem(pager, QPointF(0, 0)).x()) < 0.5
                && std::abs(page->width() - pager->width()) < 0.5)
                return index;
        }
        return -1;
    };
    auto settlesOn = [&](int index) {
        // The tab and the pager must agree. Checking the tab alone would miss a pager left between
        // pages after a resize.
        return QTest::qWaitFor([&] { return shellItem->property("selected").toInt() == index && shownPage() == index; },
                               3000);
    };
    click(child(shellItem, "setupTab"));
    ASSERT_TRUE(settlesOn(1));

    const struct {
        const char *name;
        QSize size; // empty: maximised
    } cases[] = {{"700 wide", {700, 752}}, {"900 wide", {900, 752}}, {"maximised", {}}, {"back to 393", {393, 752}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A default QSize is -1 by -1, which counts as empty, so the case written as {} is the
        // maximised one.
        if (c.size.isEmpty()) {
            window()->showMaximized();
        } else {
            // Leaves the maximised state first, so that the last case can bring the window back to
            // 393 wide.
            window()->showNormal();
            window()->resize(c.size);
        }
        // The layout follows the window with a delay, so the page is judged only once the pager
        // has its new width.
        ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(pager->width() - window()->width()) < 0.5; }, 2000));
        EXPECT_TRUE(settlesOn(1)) << "shows page " << shownPage() << " at " << window()->width();

        click(child(shellItem, "vpnTab"));
        EXPECT_TRUE(settlesOn(0));
        // Ending on the setup tab gives the next size the same starting point.
        click(child(shellItem, "setupTab"));
        EXPECT_TRUE(settlesOn(1));
    }
}

// The optional-update notice speaks the window's language, through the translation file.
TEST_F(WindowTest, UpdateNoticeIsInRussianWhenTheWindowIs)
{
    start(true);
    ASSERT_TRUE(waitForScreen(QStringLiteral("/home")));
    setLanguage(QStringLiteral("ru"));
    StandInVersion version;
    shell->gate()->watchVersion(version, version);
    version.publish(true, u"https://updates.example/KelvoVPN.exe"_qs);
    QQuickItem *dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = dialogTitled(QStringLiteral("Новая версия!"))); }, 3000));
    QStringList texts;
    QList<QQuickItem *> items;
    // Searching below the dialog only keeps texts of the page behind it out of the result.
    visualTree(dialog, items);
    for (QQuickItem *item : items)
        if (item->inherits("QQuickText"))
            texts << item->property("text").toString();
    EXPECT_TRUE(texts.contains(QStringLiteral("обновить"))) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("закрыть"))) << texts.join(u'|').toStdString();
    // Only the beginning is compared, so the rest of the sentence is free to vary.
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                            [](const QString &t) { return t.startsWith(QStringLiteral("Вышла новая версия")); }));
}

} // namespace

namespace {

// A concrete location for a route pattern: each ":parameter" gets a sample value.
QString sampleLocation(const QString &pattern)
{
    // Splitting "/a/:id" gives "", "a" and ":id". The empty first part is kept, so joining
    // restores the leading slash and the result is "/a/sample".
    QStringList parts = pattern.split(QLatin1Char('/'));
    for (QString &p : parts)
        if (p.startsWith(QLatin1Char(':')))
            p = QStringLiteral("sample");
    return parts.join(QLatin1Char('/'));
}

// Every entry of the route table names a QML file of the module that loads as the screen it names,
// without a QML warning, in the real window.
TEST_F(WindowTest, EveryRouteLoadsItsScreen)
{
    start(true);
    ASSERT_TRUE(waitForScreen(QStringLiteral("/home")));
    QList<QQmlError> warnings;
    // Connected after the home page has loaded, so the list holds what the engine reports while
    // the routes are opened one by one.
    QObject::connect(&shell->engine(), &QQmlEngine::warnings, shell.get(),
                     [&](const QList<QQmlError> &w) { warnings += w; });

    for (const RouteDefinition &route : routeTable()) {
        const QString location = sampleLocation(route.pattern);
        SCOPED_TRACE(location.toStdString());
        EXPECT_TRUE(QFile::exists(QStringLiteral(":/Kelvo/") + route.source)) << route.source.toStdString();
        shell->router()->go(location);
        ASSERT_TRUE(waitForScreen(location));
        EXPECT_EQ(shell->currentPageItem()->property("screen").toString(), route.screen());
        // QML types are named after their file: "KeysScreen_QMLTYPE_7".
        EXPECT_TRUE(QString::fromUtf8(screen()->metaObject()->className()).startsWith(route.screen() + u'_'))
            << screen()->metaObject()->className();
    }
    // Reported after the loop, one failure for each warning, so a warning does not keep the
    // remaining routes from being opened.
    for (const QQmlError &e : warnings)
        ADD_FAILURE() << e.toString().toStdString();
}

// The program's icon, split by hand, is the icon Qt reads from the same file; a file the split cannot
// take whole is left to Qt.
TEST(IconFileTest, ReadsTheSameImagesAsQtAndLeavesOddFilesToIt)
{
    const QString ico = QStringLiteral(":/assets/app_icon.ico");
    const QIcon ours = loadIconFile(ico);
    const QIcon qts(ico);
    // The sizes are compared before the pixels, and the fixed count of three keeps two empty icons
    // from passing as equal.
    ASSERT_EQ(ours.availableSizes(), qts.availableSizes());
    ASSERT_EQ(ours.availableSizes().size(), 3);
    for (const QSize &size : qts.availableSizes())
        EXPECT_EQ(ours.pixmap(size).toImage(), qts.pixmap(size).toImage()) << size.width();

    QFile file(ico);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QTemporaryDir dir;
    QByteArray pastTheEnd = bytes;
    pastTheEnd[6 + 12] = char(0xff); // the first image's offset points past the end
    QByteArray notPng = bytes;
    // An ICO file has a 6-byte header followed by 16-byte entries, each with its image's
    // little-endian offset at byte 12, so the first offset stands at byte 18. One byte past that
    // image's start is the "P" of the PNG signature.
    notPng[qFromLittleEndian<quint32>(bytes.constData() + 6 + 12) + 1] = 'X'; // a damaged PNG signature
    // Twenty bytes end inside the first directory entry, which runs to byte 22, so even its offset
    // field is cut; the last case is an empty file.
    const QByteArray cases[] = {pastTheEnd, notPng, bytes.left(20), QByteArray()};
    for (const QByteArray &odd : cases) {
        const QString path = dir.filePath(QStringLiteral("odd.ico"));
        QFile out(path);
        // The same name is used for each case, so the old content is cut off; otherwise a short
        // case would keep the tail of a longer one.
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(odd);
        // Closed before reading, so that buffered bytes are on disk when both loaders open the
        // file.
        out.close();
        // The measure is what Qt makes of the same file, which may be fewer images or none at all.
        EXPECT_EQ(loadIconFile(path).availableSizes(), QIcon(path).availableSizes()) << odd.size();
    }
    EXPECT_TRUE(loadIconFile(dir.filePath(QStringLiteral("missing.ico"))).availableSizes().isEmpty());
}

} // namespace
