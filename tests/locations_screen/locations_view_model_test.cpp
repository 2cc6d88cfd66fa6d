/*
 * Drives the locations view model by direct calls and checks the outcome in its list model, the
 * stored key, the connection state, the targets xray accepted, the router and the alerts. A test
 * begins with startScreen(), which builds the keys state, controller and settings and hands them
 * to the view model as raw pointers. Storing a choice or a sort order finishes asynchronously, so
 * tests call settle() or wait for a condition before looking. The filter sheet works on a draft:
 * openSheet() fills it from what is in force, and applySheet() puts it into force.
 */
#include "screens/locations/locations_view_model.h"

#include "app_dialogs.h"
#include "connection_fixture.h"
#include "core/router/app_router.h"
#include "data/datasources/local/storage_datasource.h"
#include "data/repositories/settings_repository_impl.h"
#include "dialog_stand_ins.h"
#include "presentation/providers/settings/settings_provider.h"
#include "router_bridge.h"

#include <QTest>

namespace {

// The view model over a real keys state, controller and settings state (the VPN service and xray's API
// stand in, as the controller's own tests have them).
class LocationsViewModelTest : public ControllerTest
{
protected:
    // Call it once at the start of a test, before anything touches `vm` or `settings`. With
    // `sortOrderSaveFails` the settings go through a wrapper around the same stored settings, so
    // loading still works and only storing the sort order fails.
    void startScreen(QList<VpnKey> keys, bool sortOrderSaveFails = false)
    {
        start(std::move(keys));
        settingsRepository = std::make_unique<SettingsRepositoryImpl>(*storage, [] { return QStringLiteral("en"); });
        if (sortOrderSaveFails)
            failingRepository = std::make_unique<SortOrderSaveFails>(*settingsRepository);
        // The cast gives both branches of the conditional one type: the wrapper and the real
        // repository are siblings, related only through SettingsRepository.
        settings = std::make_unique<SettingsNotifier>(
            sortOrderSaveFails ? static_cast<SettingsRepository &>(*failingRepository) : *settingsRepository);
        // The settings are loaded before the view model is connected to them, so it starts from
        // the stored sort order and not from one still being read.
        await(settings->loaded());
        // The locations page is pushed on top of /home, which gives close() a page to return to.
        router.go(u("/home"));
        router.push(u("/locations"));
        vm = std::make_unique<LocationsViewModel>();
        vm->setKeys(keysState.get());
        vm->setConnection(controller.get());
        vm->setSettings(settings.get());
        vm->setDialogs(&dialogs);
        vm->setRouter(&routerBridge);
    }
    void TearDown() override
    {
        // Ends the recorded alerts without an answer, then runs the event loop once, so code still
        // waiting on one can resume while the view model and settings exist. The const view keeps
        // the loop from detaching the list.
        for (const ScriptedDialogService::Alert &alert : std::as_const(dialogService.alerts))
            alert.dialog->finish(std::nullopt);
        QCoreApplication::processEvents();
        // The view model goes first because it was given raw pointers to the settings, the keys
        // state and the controller; the base class tears down its own part last.
        vm.reset();
        settings.reset();
        ControllerTest::TearDown();
    }

    // Finds a row by tag, since sorting and filtering move the rows about. The automatic row is
    // passed over before serverAt() is asked for its server; a tag that is not listed gives -1.
    int rowOf(const QString &tag) const
    {
        LocationsListModel *m = vm->model();
        for (int r = 0; r < m->rowCount(); ++r)
            if (!m->isAutoRow(r) && m->serverAt(r)->tag == tag)
                return r;
        return -1;
    }
    bool selected(int row) const { return vm->model()->index(row).data(LocationsListModel::SelectedRole).toBool(); }
    // Reads the repository and not the keys state, so it shows what was really stored. Only the
    // first key is looked at; an empty result stands for the automatic choice.
    std::optional<VlessStatic> storedChoice() const { return repository.keys.first().currentVlessStatic; }
    // Lets the fire-and-forget store and controller calls finish.
    void settle()
    {
        // The second round picks up work that the first one queued.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // Keys in the order of the open tab's options; the position in this list is the index that
    // chooseSheetOption() takes.
    QStringList optionKeys() const
    {
        QStringList keys;
        for (const QVariant &option : vm->sheetOptions())
            keys << option.toMap().value(u("key")).toString();
        return keys;
    }
    // Returns a list and not a single key, so a comparison also fails when no option or more than
    // one is marked.
    QStringList checkedOptions() const
    {
        QStringList keys;
        for (const QVariant &option : vm->sheetOptions())
            if (option.toMap().value(u("checked")).toBool())
                keys << option.toMap().value(u("key")).toString();
        return keys;
    }

    // The stored settings, except that storing the sort order fails.
    class SortOrderSaveFails : public SettingsRepository
    {
    public:
        // Keeps a reference, so `stored` must outlive this object.
        explicit SortOrderSaveFails(SettingsRepository &stored)
            : m_stored(stored)
        {
        }
        QCoro::Task<AppSettings> loadSettings() override { return m_stored.loadSettings(); }
        QCoro::Task<> saveLocale(QString locale) override { return m_stored.saveLocale(std::move(locale)); }
        QCoro::Task<> saveSortType(VlessSortType) override
        {
            // The co_return below is never reached, but it makes this function a coroutine: the
            // error is then kept in the task and comes out where the task is awaited, as with a
            // real failed write, and not at the call itself.
            throw StorageError("disk full");
            co_return;
        }
        QCoro::Task<> saveConnectMode(ConnectMode mode) override { return m_stored.saveConnectMode(mode); }
        QCoro::Task<> saveReceiveBetaUpdates(bool value) override { return m_stored.saveReceiveBetaUpdates(value); }
        QCoro::Task<> saveAutoReconnect(bool value) override { return m_stored.saveAutoReconnect(value); }
        QCoro::Task<> saveKillSwitch(bool value) override { return m_stored.saveKillSwitch(value); }

    private:
        SettingsRepository &m_stored;
    };

    // Declaration order matters, as members are destroyed in reverse: the wrapper comes after the
    // repository it refers to, the notifier after both, and the dialogs and router bridge after
    // the objects they are built from.
    std::unique_ptr<SettingsRepositoryImpl> settingsRepository;
    std::unique_ptr<SortOrderSaveFails> failingRepository;
    std::unique_ptr<SettingsNotifier> settings;
    ScriptedDialogService dialogService;
    RecordingLinkOpener links;
    AppDialogs dialogs{dialogService, links};
    AppRouter router{u("/home")};
    RouterBridge routerBridge{router};
    std::unique_ptr<LocationsViewModel> vm;
};

TEST_F(LocationsViewModelTest, ChoosingAServerStoresItAndMovesTheRunningConnection)
{
    const QList<VlessStatic> servers = {server(1, u("Germany 1")), server(2, u("Finland 2")), server(3, u("Sweden 3"))};
    startScreen({keyWith(servers)});
    await(controller->connect(keyWith(servers)));
    ASSERT_EQ(st().status, VpnConnectionStatus::connected);
    // Without a stored choice the automatic row, which stands at row 0, is the selected one.
    ASSERT_TRUE(vm->model()->isAutoRow(0));
    EXPECT_TRUE(selected(0));

    vm->chooseRow(rowOf(servers[1].tag));
    settle();
    EXPECT_EQ(storedChoice(), servers[1]);
    EXPECT_EQ(st().currentLocation, servers[1]);
    // The targets add up over the test: one tag after this choice, then a second, empty entry once
    // the automatic row is chosen.
    EXPECT_EQ(xray->acceptedTargets, QStringList{servers[1].tag});
    EXPECT_TRUE(selected(rowOf(servers[1].tag)));
    EXPECT_FALSE(selected(0));

    vm->chooseRow(0);
    settle();
    EXPECT_EQ(storedChoice(), std::nullopt);
    EXPECT_EQ(st().currentLocation, std::nullopt);
    EXPECT_EQ(xray->acceptedTargets, (QStringList{servers[1].tag, QString()}));
    EXPECT_TRUE(selected(0));
    EXPECT_FALSE(selected(rowOf(servers[1].tag)));
}

TEST_F(LocationsViewModelTest, AfterADropNoDelayIsShownAndTheKeysChoiceIsMarked)
{
    const QList<VlessStatic> servers = {server(1, u("Germany 1")), server(2, u("Finland 2"))};
    VpnKey key = keyWith(servers);
    // The choice is in the key before connecting, so there is something left to mark once the
    // connection is gone.
    key.currentVlessStatic = servers[1];
    startScreen({key});
    await(controller->connect(key));
    ASSERT_EQ(st().status, VpnConnectionStatus::connected);
    keysState->updatePings(key.id, {{servers[0].tag, 80}, {servers[1].tag, 120}});
    const auto pingKind = [&](int n) {
        return vm->model()->index(rowOf(servers[n].tag)).data(LocationsListModel::PingKindRole).toInt();
    };
    EXPECT_EQ(pingKind(0), LocationsListModel::Measured);

    // The new delays turn the order round: Finland with 120 now comes before Germany with 300, the
    // opposite of the order in the key. If the drop made the list fall back to the key's order,
    // the row checks below would notice.
    keysState->updatePings(key.id, {{servers[0].tag, 300}, {servers[1].tag, 120}});
    const int finland = rowOf(servers[1].tag), germany = rowOf(servers[0].tag);
    ASSERT_LT(finland, germany); // sorted by delay

    // The list stays as it lies under the pointer: the delays go, the rows keep their places.
    QSignalSpy moved(vm->model(), &QAbstractItemModel::layoutChanged);
    // Both spies are created after the sorting above, so they count only what the drop causes.
    QSignalSpy removed(vm->model(), &QAbstractItemModel::rowsRemoved);
    // The drop is reported by the service, with an error, and is not asked for through
    // disconnect().
    service.publish({{u("status"), u("DISCONNECTED")}, {u("error"), u("xray error: exit status 1")}});
    ASSERT_NE(st().status, VpnConnectionStatus::connected);
    EXPECT_EQ(pingKind(0), LocationsListModel::Measuring);
    EXPECT_EQ(pingKind(1), LocationsListModel::Measuring);
    EXPECT_TRUE(selected(rowOf(servers[1].tag)));
    EXPECT_EQ(rowOf(servers[1].tag), finland);
    EXPECT_EQ(rowOf(servers[0].tag), germany);
    EXPECT_EQ(moved.size() + removed.size(), 0);

    // Back and measured: sorted by the new delays.
    service.publish({{u("status"), u("CONNECTED")}, {u("apiPort"), 13000}});
    // With 40 against 120 Germany overtakes Finland, so the rows swap compared with the places
    // they kept during the drop.
    keysState->updatePings(key.id, {{servers[0].tag, 40}, {servers[1].tag, 120}});
    EXPECT_LT(rowOf(servers[0].tag), rowOf(servers[1].tag));
}

TEST_F(LocationsViewModelTest, ChoosingWhileDisconnectedOnlyStoresTheChoice)
{
    const QList<VlessStatic> servers = {server(1, u("Germany 1")), server(2, u("Finland 2"))};
    startScreen({keyWith(servers)});
    vm->chooseRow(rowOf(servers[1].tag));
    settle();
    EXPECT_EQ(storedChoice(), servers[1]);
    // With no connection running there is nothing to move, so xray must not be asked to override
    // its target.
    EXPECT_TRUE(xray->overrides.isEmpty());
    EXPECT_TRUE(selected(rowOf(servers[1].tag)));
}

// A server xray would refuse is not in any configuration: choosing it changes nothing.
TEST_F(LocationsViewModelTest, AServerXrayWouldRefuseCannotBeChosen)
{
    VlessStatic refused = server(2, u("Finland 2"));
    // A reality public key is 32 bytes, which is 43 characters of unpadded base64url; these 15
    // characters cannot hold one.
    refused.publicKey = u("demo-public-key");
    const QList<VlessStatic> servers = {server(1, u("Germany 1")), refused};
    startScreen({keyWith(servers)});
    vm->chooseRow(rowOf(refused.tag));
    settle();
    EXPECT_EQ(storedChoice(), std::nullopt);
    EXPECT_FALSE(selected(rowOf(refused.tag)));
    // A valid server chosen afterwards is stored, which shows that the refusal concerned that one
    // server and did not block choosing as such.
    vm->chooseRow(rowOf(servers[0].tag));
    settle();
    EXPECT_EQ(storedChoice(), servers[0]);
}

// The listed key: the connection's key as the keys state holds it (with its delays), else the
// connection's own copy, else the first key (not the default one).
TEST_F(LocationsViewModelTest, ListsTheConnectionsKeyElseTheFirst)
{
    VpnKey first = keyWith({server(1, u("First"))}, u("k1"));
    VpnKey second = keyWith({server(2, u("Second"))}, u("k2"));
    startScreen({first, second});
    // The default key is deliberately the second one, so listing the first key cannot be mistaken
    // for listing the default.
    await(keysState->setDefaultKey(u("k2")));
    EXPECT_EQ(vm->currentKey()->id, u("k1"));

    await(controller->connect(second));
    // The connection was made with `second` as it was before measuring, so a ping can only come
    // from the keys state. Delays are matched by tag and stored halved: 240 becomes 120.
    keysState->updatePings(u("k2"), {{server(2, {}).tag, 240}});
    ASSERT_EQ(vm->currentKey()->id, u("k2"));
    EXPECT_EQ(vm->currentKey()->vlessStatics.first().ping, 120); // the keys state's copy, measured
    EXPECT_EQ(vm->model()->serverAt(1)->title, u("Second"));

    // This key is never given to the keys state, so only the connection's own copy can supply it.
    VpnKey gone = keyWith({server(3, u("Elsewhere"))}, u("k3"));
    await(controller->disconnect());
    await(controller->connect(gone));
    EXPECT_EQ(vm->currentKey()->id, u("k3"));
}

TEST_F(LocationsViewModelTest, DoneStoresTheSortOrderAndTheTagWhileOtherwiseNothingChanges)
{
    startScreen({keyWith({server(1, u("Alpha [Fast]")), server(2, u("Beta [Slow]"))})});
    EXPECT_EQ(vm->allTags(), (QStringList{u("Fast"), u("Slow")}));
    // Counts changes of the settings state, which tells an edited draft (no change) from an
    // applied one (one change, even with the same value).
    QSignalSpy sortChanges(settings.get(), &StateNotifierBase::stateChanged);

    // Edited, then dropped (cross, "Cancel", a tap outside): nothing is stored or filtered.
    vm->openSheet();
    vm->setSheetSortByPing(false);
    vm->setSheetTag(u("fast"));
    EXPECT_TRUE(vm->isSheetTag(u("FAST")));
    EXPECT_FALSE(vm->isSheetTag(u("Slow")));
    // Opening the sheet again without applySheet() replaces the draft with what is in force:
    // sorting by ping and no tag.
    vm->openSheet();
    EXPECT_TRUE(vm->sheetSortByPing());
    EXPECT_EQ(vm->sheetTag(), QString());
    EXPECT_EQ(sortChanges.count(), 0);

    // "Done" without a change still stores the order.
    vm->applySheet();
    settle();
    EXPECT_EQ(sortChanges.count(), 1);
    EXPECT_EQ(vm->tagFilter(), QString());

    vm->openSheet();
    vm->setSheetSortByPing(false);
    // The tag is given in lower case while the title has "Slow": filtering ignores case, and
    // tagFilter() returns the text as it was set.
    vm->setSheetTag(u("slow"));
    vm->applySheet();
    settle();
    EXPECT_EQ(settings->state().sortType, VlessSortType::byAlphabet);
    EXPECT_FALSE(vm->sortByPing());
    EXPECT_EQ(vm->tagFilter(), u("slow"));
    EXPECT_EQ(vm->model()->rowCount(), 2); // the automatic row and "Beta [Slow]"
    EXPECT_EQ(vm->model()->serverAt(1)->title, u("Beta [Slow]"));
    EXPECT_FALSE(log().contains(u("сортировки"))); // no failed store

    // The sheet opens on what is in force.
    vm->openSheet();
    EXPECT_FALSE(vm->sheetSortByPing());
    EXPECT_TRUE(vm->isSheetTag(u("Slow")));
}

TEST_F(LocationsViewModelTest, TheSheetsOptionsAndTheirMarksComeFromTheViewModel)
{
    startScreen({keyWith({server(1, u("Alpha [Fast]")), server(2, u("Beta [Slow]"))})});
    vm->openSheet();
    EXPECT_FALSE(vm->sheetFilterTab());
    EXPECT_EQ(optionKeys(), (QStringList{u("alphabet"), u("ping")}));
    EXPECT_EQ(checkedOptions(), QStringList{u("ping")});
    // The index counts within the tab that is open: 0 is "alphabet" here, while on the filter tab
    // 0 is the entry for all servers.
    vm->chooseSheetOption(0);
    EXPECT_EQ(checkedOptions(), QStringList{u("alphabet")});
    EXPECT_FALSE(vm->sheetSortByPing());

    vm->setSheetFilterTab(true);
    EXPECT_EQ(optionKeys(), (QStringList{QString(), u("Fast"), u("Slow")}));
    EXPECT_EQ(checkedOptions(), QStringList{QString()}); // "all"
    vm->chooseSheetOption(2);
    EXPECT_EQ(vm->sheetTag(), u("Slow"));
    EXPECT_EQ(checkedOptions(), QStringList{u("Slow")});
    // The filter tab has three options, indexes 0 to 2, so 7 is out of range and must leave the
    // draft alone.
    vm->chooseSheetOption(7); // no such option
    EXPECT_EQ(vm->sheetTag(), u("Slow"));

    // Opening again starts on the sort tab with what is in force.
    vm->openSheet();
    EXPECT_FALSE(vm->sheetFilterTab());
    EXPECT_EQ(checkedOptions(), QStringList{u("ping")});
}

TEST_F(LocationsViewModelTest, ASortOrderThatCouldNotBeStoredIsShown)
{
    startScreen({keyWith({server(1, u("Alpha")), server(2, u("Beta"))})}, true);
    vm->openSheet();
    vm->setSheetSortByPing(false);
    vm->applySheet();
    // The alert appears only after the failed store has been awaited. The wait is asserted because
    // lastAlert() below needs an alert to return.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogService.alerts.isEmpty(); }, 3000));
    EXPECT_EQ(dialogService.lastAlert().request.message, u("Couldn't save the sort order."));
    EXPECT_EQ(settings->state().sortType, VlessSortType::byPing); // the order in force stays
    EXPECT_TRUE(vm->sortByPing());
}

TEST_F(LocationsViewModelTest, TheCrossGoesBack)
{
    startScreen({keyWith({server(1, u("Alpha"))})});
    vm->close();
    EXPECT_EQ(router.location(), u("/home"));
}

TEST_F(LocationsViewModelTest, SearchingHidesTheAutomaticRow)
{
    startScreen({keyWith({server(1, u("Alpha")), server(2, u("Beta"))})});
    // Three rows: the automatic one and two servers. The search "BET" then leaves only "Beta", as
    // case is ignored, and clearing it brings the automatic row back.
    EXPECT_EQ(vm->model()->rowCount(), 3);
    vm->setSearchText(u("BET"));
    ASSERT_EQ(vm->model()->rowCount(), 1);
    EXPECT_FALSE(vm->model()->isAutoRow(0));
    vm->setSearchText({});
    EXPECT_TRUE(vm->model()->isAutoRow(0));
}

} // namespace
