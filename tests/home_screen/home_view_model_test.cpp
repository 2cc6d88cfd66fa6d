/*
 * Exercises HomeViewModel over real key and connection holders, with a recording VPN service,
 * scripted delays and scripted dialogs beneath them. A test opens the view model, then acts from
 * above with taps or from below with service events, and reads the outcome from state(), the
 * recorded service calls and the alerts. Gates hold a call halfway so that the states in between
 * can be observed. The view model points at the controller and the keys, so it has to go before
 * them, both at the end of a test and between table rows.
 */
#include "screens/home/home_view_model.h"

#include "app_dialogs.h"
#include "connection_fixture.h"
#include "core/router/app_router.h"
#include "dialog_stand_ins.h"
#include "key_actions_stand_in.h"
#include "router_bridge.h"
#include "version_stand_in.h"

#include <QTest>
#include <QTranslator>

namespace {

// Delay given to a server that is to count as unreachable.
constexpr qint64 down = 99999999;

// A server at its own address with an optional masking name.
VlessStatic at(int n, const QString &title, std::optional<QString> sni = std::nullopt)
{
    VlessStatic s = server(n, title);
    s.address = QStringLiteral("10.0.0.%1").arg(n);
    s.port = 440 + n;
    s.sni = std::move(sni);
    return s;
}

// The real keys and connection holders (over the recording VPN service and the scripted xray API), the
// view model over them and the scripted dialogs.
class HomeViewModelTest : public ControllerTest
{
protected:
    // Builds the holders first and then a view model attached to them. It can be called again in
    // one test once view model, controller and service have been reset. Two of the default timings
    // are an hour, longer than a test runs; the fallback test shortens the third.
    void open(QList<VpnKey> keys, ConnectionNotifier::Timing timing = {1h, 300ms, 1h})
    {
        start(std::move(keys), timing);
        vm = std::make_unique<HomeViewModel>();
        // The dialogs are attached before the connection, because an error already in its state
        // leads to an alert as soon as the view model sees it.
        vm->setDialogs(&dialogs);
        vm->setKeyActions(&keyActions);
        vm->setRouter(&routerBridge);
        vm->setKeys(keysState.get());
        vm->setConnection(controller.get());
    }
    void TearDown() override
    {
        // Every alert still open is closed, so no flow is left waiting on one when the test ends.
        for (const ScriptedDialogService::Alert &alert : std::as_const(dialogService.alerts))
            alert.dialog->finish(std::nullopt);
        // Lets the flows resumed by closing the alerts run to their end while the view model still
        // exists.
        QCoreApplication::processEvents();
        // Must precede the base class's TearDown, which takes care of the controller and keys this
        // object points to.
        vm.reset();
        ControllerTest::TearDown();
    }
    void publish(const char *status)
    {
        // Imitates an event of the VPN service. A CONNECTED event also carries the port of the
        // xray API; the other statuses come with the status alone.
        QVariantMap event{{u("status"), QString::fromLatin1(status)}};
        if (QLatin1String(status) == QLatin1String("CONNECTED"))
            event.insert(u("apiPort"), 13000);
        service.publish(event);
    }
    // A tap on the connect button, waiting until it has had its effect (the controller waits for the
    // split tunnelling choice to load before it calls the service).
    void tapConnectAndWait(VpnConnectionStatus until)
    {
        // A timeout records a failure and returns from this helper, not from the calling test.
        vm->tapConnect();
        ASSERT_TRUE(QTest::qWaitFor([&] { return st().status == until; }, 3000)) << st();
    }
    // Alerts whose title is `title`, in order.
    QStringList alertMessages(const QString &title) const
    {
        QStringList out;
        for (const auto &a : dialogService.alerts)
            if (a.request.title == title)
                out << a.request.message;
        return out;
    }

    // The members below are built in this order: the dialogs refer to the service and the link
    // opener, and the bridge to the router, so those have to be declared first.
    ScriptedDialogService dialogService;
    RecordingLinkOpener links;
    AppDialogs dialogs{dialogService, links};
    StandInKeyActions keyActions;
    AppRouter router{u("/home")};
    RouterBridge routerBridge{router};
    std::unique_ptr<HomeViewModel> vm;
};

TEST_F(HomeViewModelTest, ButtonAndStatusLineFollowTheStatus)
{
    open({keyWith({at(1, u("🇩🇪 Germany 1"))})});
    // The rows run one after another on the same view model, so each starts from the status of the
    // row before. The null event stands for the state before any event. While disconnecting, text
    // and lamp already look disconnected, and the busy flag alone tells the two apart.
    const struct {
        const char *event;
        bool busy;
        const char *disc;
        const char *text;
        QColor lamp, textColor;
    } cases[] = {
        {nullptr, false, "#006BD5", "disconnected", QColor(0xFF0000), QColor(0xFF8989)},
        {"CONNECTING", true, "#006BD5", "connecting...", QColor(0xFFBB00), QColor(0xFFBB00)},
        {"CONNECTED", false, "#0047A6", "connected", QColor(0x2FFF82), QColor(0x2FFF82)},
        {"DISCONNECTING", true, "#006BD5", "disconnected", QColor(0xFF0000), QColor(0xFF8989)},
        {"DISCONNECTED", false, "#006BD5", "disconnected", QColor(0xFF0000), QColor(0xFF8989)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.event ? c.event : "initial");
        QSignalSpy changed(vm.get(), &HomeViewModel::stateChanged);
        if (c.event)
            publish(c.event);
        // The first row publishes nothing, so no change is demanded of it.
        EXPECT_TRUE(!c.event || changed.count() > 0);
        EXPECT_EQ(vm->state().busy, c.busy);
        EXPECT_EQ(vm->state().buttonColor, QColor(QLatin1String(c.disc)));
        EXPECT_EQ(vm->state().statusText, u(c.text));
        EXPECT_EQ(vm->state().lampColor, c.lamp);
        EXPECT_EQ(vm->state().statusTextColor, c.textColor);
        EXPECT_EQ(vm->state().connected, QLatin1String(c.event ? c.event : "") == QLatin1String("CONNECTED"));
    }
}

TEST_F(HomeViewModelTest, TextsFollowTheLanguage)
{
    open({keyWith({at(1, u("🇩🇪 Germany 1"))})});
    publish("CONNECTED");
    QTranslator russian;
    ASSERT_TRUE(russian.load(u(":/i18n/kelvo_ru.qm")));
    // Must exist before the translator is installed. Qt sends the language change during that call
    // and no events are processed in between, so the view model has to react at once.
    QSignalSpy changed(vm.get(), &HomeViewModel::stateChanged);
    QCoreApplication::installTranslator(&russian);
    EXPECT_GT(changed.count(), 0); // the screen re-reads the texts
    EXPECT_EQ(vm->state().statusText, u("подключено"));
    EXPECT_EQ(vm->state().maskLabel, u("Маска: "));
    EXPECT_EQ(vm->state().autoText, u("(авто)"));
    publish("CONNECTING");
    EXPECT_EQ(vm->state().statusText, u("подключение..."));
    publish("DISCONNECTED");
    EXPECT_EQ(vm->state().statusText, u("отключен"));
    // Taken out before the local translator is destroyed; the text is English again without a new
    // status.
    QCoreApplication::removeTranslator(&russian);
    EXPECT_EQ(vm->state().statusText, u("disconnected"));
}

TEST_F(HomeViewModelTest, ConnectButtonTaps)
{
    const VpnKey first = keyWith({at(1, u("🇩🇪 Germany 1"))}, u("key-1"));
    const VpnKey second = keyWith({at(2, u("🇳🇱 Netherlands 2"))}, u("key-2"));

    // Disconnected: the default key (the first without a stored default) is connected.
    open({first, second});
    tapConnectAndWait(VpnConnectionStatus::connected);
    ASSERT_EQ(service.connects.size(), 1u);
    EXPECT_EQ(service.connects[0].key.id, u("key-1"));

    // Connected: disconnects.
    vm->tapConnect();
    EXPECT_EQ(service.disconnects, 1);
    EXPECT_EQ(st().status, VpnConnectionStatus::disconnected);

    // Starting or stopping: taps are ignored.
    service.connectGate.closed = true;
    // The closed gate holds the service's connect, so the status stays at connecting for the two
    // taps that follow.
    vm->tapConnect();
    ASSERT_EQ(st().status, VpnConnectionStatus::connecting);
    vm->tapConnect();
    vm->tapConnect();
    // One connect from the first part and one from the held tap; the extra taps added neither a
    // connect nor a disconnect.
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.connects.size() == 2u; }, 3000));
    EXPECT_EQ(service.disconnects, 1);
    service.connectGate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return st().status == VpnConnectionStatus::connected; }, 3000));
    // The same arrangement for stopping: the held disconnect keeps the status at disconnecting
    // during the next tap.
    service.disconnectGate.closed = true;
    vm->tapConnect();
    ASSERT_EQ(st().status, VpnConnectionStatus::disconnecting);
    vm->tapConnect();
    // One earlier disconnect plus the held one; the tap in between counts for nothing.
    EXPECT_EQ(service.disconnects, 2);
    EXPECT_EQ(service.connects.size(), 2u);
    service.disconnectGate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return st().status == VpnConnectionStatus::disconnected; }, 3000));
    // The taps never reached the controller (which would have refused them with a warning).
    EXPECT_FALSE(log().contains(u("connect() ignored"))) << log().toStdString();
}

TEST_F(HomeViewModelTest, WithoutKeysATapDoesNothingAndTheBarIsEmpty)
{
    open({});
    vm->tapConnect();
    EXPECT_TRUE(service.connects.empty());
    // Not even the permission was checked, so the tap ended before any part of a connect began.
    EXPECT_EQ(service.permissionChecks, 0);
    EXPECT_EQ(vm->state().barFlag, u("assets/world_disabled.png"));
    EXPECT_EQ(vm->state().barTitle, QString());
    EXPECT_EQ(vm->state().barTags, QString());
    EXPECT_FALSE(vm->state().showAuto);
    EXPECT_TRUE(dialogService.alerts.isEmpty());
}

TEST_F(HomeViewModelTest, AddressAndMaskFollowTheKey)
{
    VlessStatic best = at(1, u("🇩🇪 Germany 1"), u("best.example"));
    // The lower ping, 20 against 80, makes this the best location when no server is chosen by
    // hand.
    best.ping = 20;
    const VlessStatic slower = [] {
        VlessStatic s = at(2, u("🇳🇱 Netherlands 2"), u("nl.example"));
        s.ping = 80;
        return s;
    }();
    const VlessStatic noSni = at(3, u("🇫🇮 Finland 3"), u(""));

    // The rows show the order of precedence. A server chosen by hand replaces the best one, and
    // the key's own mask replaces the server's while the address stays that of the server. An
    // empty name is shown as a dash.
    const struct {
        const char *name;
        std::optional<VlessStatic> manual;
        QString overrideSni;
        QString address, mask;
    } cases[] = {
        {"best location", std::nullopt, {}, u("10.0.0.1:441"), u("best.example")},
        {"manual choice", slower, {}, u("10.0.0.2:442"), u("nl.example")},
        {"the key's own mask wins", slower, u("override.example"), u("10.0.0.2:442"), u("override.example")},
        {"an empty masking name", noSni, {}, u("10.0.0.3:443"), u("—")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        VpnKey key = keyWith({best, slower, noSni});
        key.currentVlessStatic = c.manual;
        key.overrideSni = c.overrideSni;
        open({key});
        // Before connecting, address and mask stay blank even in the rows with a server chosen by
        // hand.
        EXPECT_EQ(vm->state().serverAddress, QString());
        EXPECT_EQ(vm->state().maskText, u("—"));
        tapConnectAndWait(VpnConnectionStatus::connected);
        EXPECT_EQ(vm->state().serverAddress, c.address);
        EXPECT_EQ(vm->state().maskText, c.mask);
        vm->tapMask();
        ASSERT_FALSE(dialogService.obfuscations.isEmpty());
        // The dialog receives the same text the screen shows, the dash included.
        EXPECT_EQ(dialogService.obfuscations.last().maskedValue, c.mask);
        dialogService.closeObfuscationDialog();
        // The view model goes first because it points at the controller. The service is then
        // cleared so the next row's open() starts without recorded calls.
        vm.reset();
        controller.reset();
        service.reset();
    }
}

TEST_F(HomeViewModelTest, LocationBarInAutomaticAndManualChoice)
{
    // Text in square brackets leaves the title and becomes a tag, and a blank pair is dropped:
    // this name gives the title "Germany 1" and the tag "fast".
    const VlessStatic germany = at(1, u("🇩🇪 Germany 1 [fast] [ ]"));
    const VlessStatic unknown = at(2, u("Atlantis 7"));
    const VlessStatic netherlands = at(3, u("🇳🇱 Netherlands 2"));
    // A server chosen by hand is named even while disconnected; the automatic choice is named once
    // connected, and then with the auto mark. A name without a known country gets the general map
    // picture.
    const struct {
        const char *name;
        std::optional<VlessStatic> manual;
        bool connect;
        QString flag, tags, title;
        bool showAuto;
    } cases[] = {
        {"disconnected, automatic: nothing", std::nullopt, false, u("assets/world_disabled.png"), {}, {}, false},
        {"disconnected, manual",
         netherlands,
         false,
         u("assets/flags_circle/Netherlands.webp"),
         {},
         u("Netherlands 2"),
         false},
        {"connected, automatic: best location", std::nullopt, true, u("assets/flags_circle/Germany.webp"), u("fast"),
         u("Germany 1"), true},
        {"connected, manual",
         netherlands,
         true,
         u("assets/flags_circle/Netherlands.webp"),
         {},
         u("Netherlands 2"),
         false},
        {"connected, an unknown place", unknown, true, u("assets/country_map.png"), {}, u("Atlantis 7"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        VpnKey key = keyWith({germany, unknown, netherlands});
        key.currentVlessStatic = c.manual;
        open({key});
        if (c.connect)
            tapConnectAndWait(VpnConnectionStatus::connected);
        EXPECT_EQ(vm->state().barFlag, c.flag);
        // Looks the picture up among the application's resources, so a well-formed path to an
        // image that is not built in fails too.
        EXPECT_TRUE(QFile::exists(u(":/") + vm->state().barFlag)) << vm->state().barFlag.toStdString();
        EXPECT_EQ(vm->state().barTags, c.tags);
        EXPECT_EQ(vm->state().barTitle, c.title);
        EXPECT_EQ(vm->state().showAuto, c.showAuto);
        vm.reset();
        controller.reset();
        service.reset();
    }
}

// While every ordinary server is down, the automatic choice runs over a whitelist server: the screen
// names that server, not the best location the key would pick.
TEST_F(HomeViewModelTest, FallbackInForceShowsTheServerCarryingTheTraffic)
{
    VlessStatic germany = at(1, u("🇩🇪 Germany 1"), u("de.example"));
    const VlessStatic whitelist = at(2, u("🇫🇮 Finland 4 [белые списки]"), u("wl.example"));
    const VpnKey key = keyWith({germany, whitelist});
    // The third interval is cut to 20 ms, so the controller reacts to the delays scripted below
    // within the waiting time.
    open({key}, {1h, 300ms, 20ms});
    tapConnectAndWait(VpnConnectionStatus::connected);
    await(controller->resetLocationToAuto());

    // The ordinary server no longer answers while the whitelist one does, at 150, which is what
    // brings the fallback into force.
    xray->delays = {{germany.tag, down}, {whitelist.tag, 150}};
    ASSERT_TRUE(QTest::qWaitFor([&] { return st().fallbackLocation.has_value(); }, 3000));
    EXPECT_EQ(vm->state().barTitle, u("Finland 4"));
    EXPECT_EQ(vm->state().barTags, u("белые списки"));
    EXPECT_EQ(vm->state().barFlag, u("assets/flags_circle/Finland.webp"));
    EXPECT_TRUE(vm->state().showAuto); // still the automatic choice
    EXPECT_EQ(vm->state().serverAddress, u("10.0.0.2:442"));
    EXPECT_EQ(vm->state().maskText, u("wl.example"));

    // An ordinary server reachable again: back to the key's best location.
    xray->delays = {{germany.tag, 40}, {whitelist.tag, 150}};
    ASSERT_TRUE(QTest::qWaitFor([&] { return !st().fallbackLocation.has_value(); }, 3000));
    EXPECT_EQ(vm->state().barTitle, u("Germany 1"));
    EXPECT_EQ(vm->state().serverAddress, u("10.0.0.1:441"));
    EXPECT_EQ(vm->state().maskText, u("de.example"));
}

TEST_F(HomeViewModelTest, EachNewErrorIsShownOnceAndCleared)
{
    open({keyWith({at(1, u("🇩🇪 Germany 1"))})});
    const QString error = u("Error");
    // Makes the service's connect fail with this text, which reaches the alert with "Exception: "
    // in front.
    service.connectError = "xray exited";

    vm->tapConnect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alertMessages(error).isEmpty(); }, 3000));
    EXPECT_EQ(alertMessages(error), QStringList{u("Exception: xray exited")});
    EXPECT_FALSE(st().error); // cleared before it was shown

    // Changes without an error show nothing more.
    controller->clearError();
    // A state change with no error in it must not repeat the earlier alert.
    publish("DISCONNECTED");
    EXPECT_EQ(alertMessages(error).size(), 1);

    // The same failure again is a new failure: shown again.
    vm->tapConnect();
    // The text is identical to the first one, so a view model that merely compared messages would
    // miss this failure. Clearing the error after showing it is what makes the second one new.
    ASSERT_TRUE(QTest::qWaitFor([&] { return alertMessages(error).size() == 2; }, 3000));
    EXPECT_EQ(alertMessages(error), (QStringList{u("Exception: xray exited"), u("Exception: xray exited")}));

    // A key without servers gives the controller's own message.
    service.reset();
    vm.reset();
    controller.reset();
    open({keyWith({})});
    vm->tapConnect();
    // The controller's message is shown as it stands, in Russian although no translator is
    // installed. No wait is needed, as the refusal comes within the tap.
    EXPECT_EQ(alertMessages(error).last(), u("Нет доступных локаций"));
}

TEST_F(HomeViewModelTest, AnErrorAlreadyInTheStateIsShownWhenTheScreenAppears)
{
    start({keyWith({})});
    // The connect fails before any view model exists, so the error waits in the state with nobody
    // to show it.
    await(controller->connect(keyWith({})));
    ASSERT_TRUE(st().error);
    HomeViewModel late;
    late.setDialogs(&dialogs);
    late.setKeys(keysState.get());
    late.setConnection(controller.get());
    // No event has announced the error since the view model was attached, so it must have looked
    // at the current state itself.
    EXPECT_EQ(alertMessages(u("Error")), QStringList{u("Нет доступных локаций")});
    EXPECT_FALSE(st().error);
    // Answered, so the flow that shows it ends with the test.
    EXPECT_TRUE(dialogService.tap(u("OK")));
    // The flow has to finish here, because the view model is a local object and is destroyed at
    // the end of this test.
    QCoreApplication::processEvents();
}

TEST_F(HomeViewModelTest, BarTapOpensTheLocationsOnlyWhileConnected)
{
    open({keyWith({at(1, u("🇩🇪 Germany 1"))})});
    QSignalSpy opened(&router, &AppRouter::navigated);

    // The null entry is the state right after opening; the other two are published in turn on the
    // same view model.
    const char *notConnected[] = {nullptr, "CONNECTING", "DISCONNECTING"};
    for (const char *event : notConnected) {
        SCOPED_TRACE(event ? event : "disconnected");
        if (event)
            publish(event);
        const qsizetype before = dialogService.alerts.size();
        vm->tapLocationBar();
        // Stops the test on failure, since the lines below read the last alert.
        ASSERT_EQ(dialogService.alerts.size(), before + 1);
        const PixelAlertRequest &alert = dialogService.lastAlert().request;
        EXPECT_EQ(alert.title, u("Locations"));
        EXPECT_EQ(alert.message, u("To view the locations, click \"Connect\""));
        EXPECT_FALSE(alert.showIcon);
        EXPECT_TRUE(alert.barrierDismissible);
        EXPECT_EQ(dialogService.lastAlert().labels(), QStringList{u("OK")});
        ASSERT_TRUE(dialogService.tap(u("OK")));
        EXPECT_FALSE(dialogService.isAlertOpen());
    }
    EXPECT_EQ(opened.count(), 0);

    publish("CONNECTED");
    vm->tapLocationBar();
    // The spy has watched from the start, so this single navigation also shows that the earlier
    // taps opened nothing.
    EXPECT_EQ(opened.count(), 1);
    EXPECT_EQ(router.location(), u("/locations"));
    EXPECT_FALSE(dialogService.isAlertOpen());
}

TEST_F(HomeViewModelTest, RefreshRunsOnceAtATime)
{
    open({keyWith({at(1, u("🇩🇪 Germany 1"))}, u("key-1"))});
    Gate gate;
    gate.closed = true;
    QStringList refreshed;
    // The key is taken by value, so the suspended coroutine has its own copy. The lambda's
    // captures live in the stored function object, which must stay in place until the coroutine
    // ends.
    keyActions.refresh = [&](VpnKey key) -> QCoro::Task<> {
        refreshed << key.id;
        co_await gate.pass();
    };
    vm->tapRefresh();
    EXPECT_TRUE(vm->refreshing());
    vm->tapRefresh();
    vm->tapRefresh();
    // The first refresh is still held at the gate, so the two later taps were dropped, not queued.
    EXPECT_EQ(refreshed, QStringList{u("key-1")});
    gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm->refreshing(); }, 3000));
    vm->tapRefresh();
    EXPECT_EQ(refreshed.size(), 2);
    gate.open();
    // Waiting for the end also keeps a coroutine from staying suspended on the local gate when the
    // test returns.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm->refreshing(); }, 3000));
}

TEST_F(HomeViewModelTest, UpdateButtonOnlyWhenTheVersionStateOffersOne)
{
    open({keyWith({at(1, u("🇩🇪 Germany 1"))})});
    EXPECT_FALSE(vm->state().showUpdate);
    // No version state is attached yet, so the tap must get by without one.
    vm->tapUpdate(); // nothing to offer
    EXPECT_TRUE(dialogService.alerts.isEmpty());

    StandInVersion version;
    vm->setVersion(&version);
    EXPECT_FALSE(vm->state().showUpdate);
    QSignalSpy changed(vm.get(), &HomeViewModel::stateChanged);
    // The offer arrives after the version state was attached, so the view model has to follow its
    // changes and not just read it once.
    version.publish(true, u("https://download.example/kelvo.exe"));
    EXPECT_GT(changed.count(), 0);
    EXPECT_TRUE(vm->state().showUpdate);

    vm->tapUpdate();
    ASSERT_EQ(dialogService.alerts.size(), 1);
    EXPECT_EQ(dialogService.lastAlert().request.title, u("New version!"));
    ASSERT_TRUE(dialogService.tap(u("download")));
    // The link opener records the address instead of opening a browser.
    EXPECT_EQ(links.opened, QList<QUrl>{QUrl(u("https://download.example/kelvo.exe"))});

    // Withdrawing the offer hides the button again.
    version.publish(false, std::nullopt);
    EXPECT_FALSE(vm->state().showUpdate);
}

TEST_F(HomeViewModelTest, ReconnectingIsShownAndTheButtonStopsIt)
{
    const VpnKey key = keyWith({at(1, u("🇩🇪 Germany 1"))});
    open({key});
    await(controller->connect(key));
    ASSERT_TRUE(vm->state().connected);

    // Remembered from the connected state for comparison after the drop.
    const QString bar = vm->state().barTitle;
    ASSERT_FALSE(bar.isEmpty());

    // A DISCONNECTED event with an error, and no tap before it, counts as a lost connection and
    // starts the first attempt at reconnecting.
    service.publish({{u("status"), u("DISCONNECTED")}, {u("error"), u("xray error: exit status 1")}});
    ASSERT_EQ(st().reconnectAttempt, 1);
    EXPECT_EQ(vm->state().statusText, u("Reconnecting… (attempt 1)"));
    EXPECT_FALSE(vm->state().busy); // the button can stop it
    EXPECT_FALSE(vm->state().connected);
    // The bar names the location being brought back through the wait; no reason while it is tried.
    EXPECT_EQ(vm->state().barTitle, bar);
    EXPECT_TRUE(vm->state().showAuto);
    EXPECT_EQ(vm->state().dropReason, QString());

    vm->tapConnect();
    // Both conditions are needed: the attempt counter is back at zero and no connect or disconnect
    // is under way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return st().reconnectAttempt == 0 && !st().isBusy(); }, 3000));
    EXPECT_FALSE(clock->pending());
    // The one recorded connect is the original. With nothing pending on the clock either, no later
    // attempt can follow.
    EXPECT_EQ(service.connects.size(), 1u); // stopped, not connected again
    EXPECT_EQ(vm->state().statusText, u("disconnected"));
    EXPECT_EQ(vm->state().dropReason, QString()); // the user's own stop needs no reason
}

// Down without the user's stop and nothing bringing it back: the screen says why, in either language,
// until the next connect.
TEST_F(HomeViewModelTest, WhyTheConnectionIsDownIsShownUntilTheNextConnect)
{
    const VpnKey key = keyWith({at(1, u("🇩🇪 Germany 1"))});
    open({key});
    await(controller->connect(key));
    service.publish({{u("status"), u("DISCONNECTED")}, {u("error"), u("sing-box error: exit status 1")}});
    // From here on the attempts to reconnect fail, which leads the controller to give up.
    service.connectError = "Не удалось запустить xray";
    // Fires the scheduled retries by hand, so the ten minutes named below pass without real
    // waiting. The loop ends when the controller stops scheduling another one.
    while (clock->pending())
        clock->fire();
    ASSERT_EQ(st().drop, VpnConnectionDrop::gaveUp);
    EXPECT_EQ(vm->state().statusText, u("disconnected"));
    EXPECT_EQ(vm->state().dropReason, u("Could not reconnect within ten minutes."));
    QTranslator russian;
    ASSERT_TRUE(russian.load(u(":/i18n/kelvo_ru.qm")));
    QCoreApplication::installTranslator(&russian);
    // The state has not changed since the English text was read, so the reason is worded anew when
    // asked for and not stored as text.
    EXPECT_EQ(vm->state().dropReason, u("Не удалось переподключиться за десять минут."));
    QCoreApplication::removeTranslator(&russian);

    // Lets the service connect again; success must clear the reason.
    service.connectError = nullptr;
    tapConnectAndWait(VpnConnectionStatus::connected);
    EXPECT_EQ(vm->state().dropReason, QString());
}

TEST(HomeFormats, TimeConnectedAndSpeed)
{
    // Hours run on past a day, as 90000 s is 25 hours, and a negative time counts as zero. 3723 s
    // is 3600 + 2 * 60 + 3, hence "1:02:03".
    const struct {
        qint64 seconds;
        const char *text;
    } durations[] = {{0, "0:00:00"},    {59, "0:00:59"},     {61, "0:01:01"},
                     {3723, "1:02:03"}, {90000, "25:00:00"}, {-5, "0:00:00"}};
    for (const auto &d : durations)
        EXPECT_EQ(HomeViewModel::formatDuration(d.seconds), u(d.text)) << d.seconds;
    // Units step by 1000, not 1024. Kilobytes are rounded to whole numbers, 34.6 to 35, and
    // megabytes to one decimal, 1.26 to 1.3. A negative speed gives a dash, while zero is a real
    // value.
    const struct {
        qint64 bytes;
        const char *text;
    } speeds[] = {{-1, "—"},        {0, "0 B/s"},        {999, "999 B/s"},
                  {1000, "1 KB/s"}, {34'600, "35 KB/s"}, {1'260'000, "1.3 MB/s"}};
    for (const auto &sp : speeds)
        EXPECT_EQ(HomeViewModel::formatSpeed(sp.bytes), u(sp.text)) << sp.bytes;
}

} // namespace
