#include "locations_view_model.h"

#include "connection_fixture.h"

#include "data/repositories/settings_repository_impl.h"
#include "presentation/providers/settings/settings_provider.h"

namespace {

// The view model over a real keys state, controller and settings state (the VPN service and xray's API
// stand in, as the controller's own tests have them).
class LocationsViewModelTest : public ControllerTest
{
protected:
    void startScreen(QList<VpnKey> keys)
    {
        start(std::move(keys));
        settingsRepository = std::make_unique<SettingsRepositoryImpl>(*storage, [] { return QStringLiteral("en"); });
        settings = std::make_unique<SettingsNotifier>(*settingsRepository);
        await(settings->loaded());
        vm = std::make_unique<LocationsViewModel>();
        vm->setKeys(keysState.get());
        vm->setConnection(controller.get());
        vm->setSettings(settings.get());
    }
    void TearDown() override
    {
        vm.reset();
        settings.reset();
        ControllerTest::TearDown();
    }

    int rowOf(const QString &tag) const
    {
        LocationsListModel *m = vm->model();
        for (int r = 0; r < m->rowCount(); ++r)
            if (!m->isAutoRow(r) && m->serverAt(r)->tag == tag)
                return r;
        return -1;
    }
    bool selected(int row) const { return vm->model()->index(row).data(LocationsListModel::SelectedRole).toBool(); }
    std::optional<VlessStatic> storedChoice() const { return repository.keys.first().currentVlessStatic; }
    // Lets the fire-and-forget store and controller calls finish.
    void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    std::unique_ptr<SettingsRepositoryImpl> settingsRepository;
    std::unique_ptr<SettingsNotifier> settings;
    std::unique_ptr<LocationsViewModel> vm;
};

TEST_F(LocationsViewModelTest, ChoosingAServerStoresItAndMovesTheRunningConnection)
{
    const QList<VlessStatic> servers = {server(1, u("Germany 1")), server(2, u("Finland 2")), server(3, u("Sweden 3"))};
    startScreen({keyWith(servers)});
    await(controller->connect(keyWith(servers)));
    ASSERT_EQ(st().status, VpnConnectionStatus::connected);
    ASSERT_TRUE(vm->model()->isAutoRow(0));
    EXPECT_TRUE(selected(0));

    vm->chooseRow(rowOf(servers[1].tag));
    settle();
    EXPECT_EQ(storedChoice(), servers[1]);
    EXPECT_EQ(st().currentLocation, servers[1]);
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

TEST_F(LocationsViewModelTest, ChoosingWhileDisconnectedOnlyStoresTheChoice)
{
    const QList<VlessStatic> servers = {server(1, u("Germany 1")), server(2, u("Finland 2"))};
    startScreen({keyWith(servers)});
    vm->chooseRow(rowOf(servers[1].tag));
    settle();
    EXPECT_EQ(storedChoice(), servers[1]);
    EXPECT_TRUE(xray->overrides.isEmpty());
    EXPECT_TRUE(selected(rowOf(servers[1].tag)));
}

// The listed key: the connection's key as the keys state holds it (with its delays), else the
// connection's own copy, else the first key (not the default one).
TEST_F(LocationsViewModelTest, ListsTheConnectionsKeyElseTheFirst)
{
    VpnKey first = keyWith({server(1, u("First"))}, u("k1"));
    VpnKey second = keyWith({server(2, u("Second"))}, u("k2"));
    startScreen({first, second});
    await(keysState->setDefaultKey(u("k2")));
    EXPECT_EQ(vm->currentKey()->id, u("k1"));

    await(controller->connect(second));
    keysState->updatePings(u("k2"), {{server(2, {}).tag, 240}});
    ASSERT_EQ(vm->currentKey()->id, u("k2"));
    EXPECT_EQ(vm->currentKey()->vlessStatics.first().ping, 120); // the keys state's copy, measured
    EXPECT_EQ(vm->model()->serverAt(1)->title, u("Second"));

    VpnKey gone = keyWith({server(3, u("Elsewhere"))}, u("k3"));
    await(controller->disconnect());
    await(controller->connect(gone));
    EXPECT_EQ(vm->currentKey()->id, u("k3"));
}

TEST_F(LocationsViewModelTest, DoneStoresTheSortOrderAndTheTagWhileOtherwiseNothingChanges)
{
    startScreen({keyWith({server(1, u("Alpha [Fast]")), server(2, u("Beta [Slow]"))})});
    EXPECT_EQ(vm->allTags(), (QStringList{u("Fast"), u("Slow")}));
    QSignalSpy sortChanges(settings.get(), &StateNotifierBase::stateChanged);

    // Edited, then dropped (cross, "Cancel", a tap outside): nothing is stored or filtered.
    vm->openSheet();
    vm->setSheetSortByPing(false);
    vm->setSheetTag(u("fast"));
    EXPECT_TRUE(vm->isSheetTag(u("FAST")));
    EXPECT_FALSE(vm->isSheetTag(u("Slow")));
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

TEST_F(LocationsViewModelTest, SearchingHidesTheAutomaticRow)
{
    startScreen({keyWith({server(1, u("Alpha")), server(2, u("Beta"))})});
    EXPECT_EQ(vm->model()->rowCount(), 3);
    vm->setSearchText(u("BET"));
    ASSERT_EQ(vm->model()->rowCount(), 1);
    EXPECT_FALSE(vm->model()->isAutoRow(0));
    vm->setSearchText({});
    EXPECT_TRUE(vm->model()->isAutoRow(0));
}

} // namespace
