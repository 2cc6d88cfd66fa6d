/*
 * Follows the keys list as its screen sees it: the connection lamp, the address, the default mark
 * and the refresh spinner of each row. Tests change keys or the connection through the fixture and
 * read the result back from the model's roles. The refresh cases first set up a connection, then
 * change what the subscription service answers, and follow refresh() through its dialogs until
 * refreshFinished. Counts of fetches and connect calls show that nothing ran twice or without
 * need.
 */
#include "key_actions.h"
#include "presentation/providers/links/links_provider.h"
#include "screens/keys/keys_view_model.h"

#include "keys_screen_fixture.h"

#include <QSignalSpy>

namespace {

// The keys list's view model: rows with lamps and addresses, the default key, and the refresh with its
// feedback.
class KeysViewModelTest : public KeysScreenTest
{
protected:
    // The base goes first, because handOver() needs the container it builds.
    void SetUp() override
    {
        KeysScreenTest::SetUp();
        viewModel = std::make_unique<KeysViewModel>();
        handOver(*viewModel);
    }
    // Released before the container, whose objects the view model was given pointers to.
    void TearDown() override
    {
        viewModel.reset();
        KeysScreenTest::TearDown();
    }

    VpnKeysListModel &model() { return *viewModel->model(); }
    int row(const QString &id)
    {
        for (int r = 0; r < model().rowCount(); ++r)
            if (model().data(model().index(r), VpnKeysListModel::IdRole).toString() == id)
                return r;
        return -1;
    }
    // A missing row gives an invalid value, which reads as false or as empty text. An EXPECT_FALSE
    // on a role therefore does not prove that the row exists.
    QVariant role(const QString &id, VpnKeysListModel::Role role)
    {
        const int r = row(id);
        return r < 0 ? QVariant() : model().data(model().index(r), role);
    }

    std::unique_ptr<KeysViewModel> viewModel;
};

TEST_F(KeysViewModelTest, LampAndAddressFollowTheConnectionAndTheKeysChoice)
{
    const VpnKey a = addStored(vlessLink(1));
    const VpnKey b = addStored(vlessLink(2));
    // vlessLink(1) names the host s1.example and port 443, and its only server is the one shown
    // while nothing else is chosen.
    EXPECT_EQ(role(a.id, VpnKeysListModel::AddressRole).toString(), u"s1.example:443"_qs);
    EXPECT_FALSE(role(a.id, VpnKeysListModel::IsConnectedRole).toBool());

    connectTo(b);
    EXPECT_FALSE(role(a.id, VpnKeysListModel::IsConnectedRole).toBool());
    EXPECT_TRUE(role(b.id, VpnKeysListModel::IsConnectedRole).toBool());

    // The lamp is lit only while connected: connecting or a failed attempt on the key is not.
    await(connection().disconnect());
    EXPECT_FALSE(role(b.id, VpnKeysListModel::IsConnectedRole).toBool());
    vpn->connectError = "xray exited";
    await(connection().connect(b));
    // The failed attempt leaves a current key in the connection state, so the lamp cannot go by
    // the key alone and has to look at the status too.
    ASSERT_TRUE(connection().state().currentKey.has_value());
    EXPECT_FALSE(role(b.id, VpnKeysListModel::IsConnectedRole).toBool());

    // A manual choice is the address shown.
    VpnKey chosen = *stored(a.id);
    VlessStatic manual = chosen.vlessStatics.first();
    manual.address = u"10.0.0.7"_qs;
    manual.port = 8443;
    // With a current server set, its address is shown instead of that of the first server in the
    // list, which stays unchanged.
    chosen.currentVlessStatic = manual;
    await(keys().updateKey(chosen));
    EXPECT_EQ(role(a.id, VpnKeysListModel::AddressRole).toString(), u"10.0.0.7:8443"_qs);

    VpnKey empty;
    // A key without servers has no address, so a dash takes its place.
    EXPECT_EQ(VpnKeysListModel::addressOf(empty, {}), u"—"_qs);
}

TEST_F(KeysViewModelTest, MakeDefaultMarksTheRowAndStoresTheChoice)
{
    const VpnKey a = addStored(vlessLink(1));
    const VpnKey b = addStored(vlessLink(2));
    EXPECT_TRUE(role(a.id, VpnKeysListModel::IsDefaultRole).toBool()); // the first key until one is chosen

    QSignalSpy busy(viewModel.get(), &KeysViewModel::busyChanged);
    viewModel->makeDefault(b.id);
    // busy() reads false before the operation as well as after it, so both signals are awaited to
    // know that it ran.
    ASSERT_TRUE(waitFor([&] { return busy.size() == 2 && !viewModel->busy(); })); // on, then off
    EXPECT_TRUE(role(b.id, VpnKeysListModel::IsDefaultRole).toBool());
    EXPECT_FALSE(role(a.id, VpnKeysListModel::IsDefaultRole).toBool());

    // The next start loads the same choice from the store.
    handOver(*viewModel, true);
    // Without the keys the list empties, and the view model no longer points into the container
    // that makeContainer() is about to destroy.
    EXPECT_EQ(model().rowCount(), 0);
    makeContainer();
    handOver(*viewModel);
    EXPECT_TRUE(role(b.id, VpnKeysListModel::IsDefaultRole).toBool());
}

// ---- refresh with feedback -------------------------------------------------------------------------

enum class Connection { none, thisKey, otherKey, failedOnThisKey };
// expiredThenRenewed answers the first fetch as expired and the retry with three servers; notFound
// removes the subscription altogether.
enum class Answer { servers, expiredThenRenewed, notFound };

struct RefreshCase {
    const char *name;
    Connection connection;
    Answer answer;
    QStringList expectedAlerts;
    // Counted from the start of the refresh: 1 normally, 2 where the expired subscription is
    // fetched again.
    int expectedFetches;
    int expectedConnects; // VPN service connect calls after the refresh, those before included
    bool serversUpdated;
};

class KeysRefresh : public KeysViewModelTest, public ::testing::WithParamInterface<RefreshCase>
{};

TEST_P(KeysRefresh, RefreshesReconnectsAndReportsAsTheCaseNeeds)
{
    const RefreshCase &c = GetParam();
    // The key starts with two servers and a successful refresh brings three, so the number alone
    // tells whether the update arrived.
    const VpnKey key = addStored(serveSubscription("k", 2));
    const VpnKey other = addStored(vlessLink(7));
    // Adding the subscription fetched it once already; clearing the requests leaves only the
    // fetches of the refresh to count.
    service.clearRequests();

    int connectsBefore = 0;
    switch (c.connection) {
    case Connection::none:
        break;
    case Connection::thisKey:
        connectTo(*stored(key.id));
        connectsBefore = 1;
        break;
    case Connection::otherKey:
        connectTo(other);
        connectsBefore = 1;
        break;
    case Connection::failedOnThisKey:
        vpn->connectError = "sing-box exited";
        await(connection().connect(*stored(key.id)));
        // Cleared so that a reconnect started by the refresh would not fail on the old error. The
        // failed attempt itself counts as one connect call, hence connectsBefore is 1.
        vpn->connectError = nullptr;
        ASSERT_EQ(connection().state().status, VpnConnectionStatus::disconnected);
        ASSERT_EQ(connection().state().currentKey->id, key.id);
        connectsBefore = 1;
        break;
    }

    // The answer changes only now, after the key was added and connected with its two servers.
    switch (c.answer) {
    case Answer::servers:
        serveSubscription("k", 3);
        break;
    case Answer::expiredThenRenewed:
        expireSubscription("k");
        break;
    case Answer::notFound:
        service.patchState({{"subscriptions", {{"k", nullptr}}}});
        break;
    }

    // The spinner covers everything up to the end, a renewal's retry included: when it goes, the
    // servers of the retry are already there.
    std::optional<qsizetype> serversWhenSpinnerWent;
    // The lambda runs inside the signal, so it records the servers at the very moment the refresh
    // ends, not those a later step might bring. The empty optional doubles as the sign that the
    // end has not come yet.
    QObject::connect(viewModel.get(), &KeysViewModel::refreshFinished, viewModel.get(),
                     [&](const QString &id) { serversWhenSpinnerWent = stored(id)->vlessStatics.size(); });

    viewModel->refresh(key.id);
    viewModel->refresh(key.id); // a second tap while it runs does nothing
    // No event loop has run since refresh(), so the spinner must be on as soon as the call
    // returns.
    EXPECT_TRUE(viewModel->isRefreshing(key.id));
    EXPECT_TRUE(role(key.id, VpnKeysListModel::IsRefreshingRole).toBool());

    if (c.answer == Answer::expiredThenRenewed) {
        ASSERT_TRUE(waitFor([&] { return dialogService.isAlertOpen(); }));
        // The renewal has to be in place before the tap, since "update" starts the retry.
        serveSubscription("k", 3); // renewed on the website meanwhile
        ASSERT_TRUE(dialogService.tap(u"update"_qs));
        EXPECT_TRUE(viewModel->isRefreshing(key.id));
    } else if (c.answer == Answer::notFound) {
        ASSERT_TRUE(waitFor([&] { return dialogService.isAlertOpen(); }));
        EXPECT_TRUE(viewModel->isRefreshing(key.id)); // until the dialog is closed
        ASSERT_TRUE(dialogService.tap(u"OK"_qs));
    }
    ASSERT_TRUE(waitFor([&] { return serversWhenSpinnerWent.has_value(); }));
    EXPECT_FALSE(role(key.id, VpnKeysListModel::IsRefreshingRole).toBool());

    EXPECT_EQ(alertTitles(), c.expectedAlerts);
    // A single fetch in the plain cases also proves that the second refresh() was ignored.
    EXPECT_EQ(subscriptionFetches("k"), c.expectedFetches);
    // For ConnectedKeyReconnects this is 2: one call from connectTo() and one made by the refresh.
    EXPECT_EQ(int(vpn->connects.size()), c.expectedConnects);
    EXPECT_EQ(*serversWhenSpinnerWent, c.serversUpdated ? 3 : 2);
    // True for the two rows where the refreshed key was connected and new servers came, with 2 >
    // 1. OtherFailureShowsTheError stays at 1 > 1, because a failed refresh leaves the running
    // connection alone.
    if (c.expectedConnects > connectsBefore) {
        // The running connection was replaced by one with the new servers.
        EXPECT_EQ(vpn->connects.back().key.id, key.id);
        EXPECT_EQ(vpn->connects.back().key.vlessStatics.size(), 3);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeysRefresh,
    ::testing::Values(
        RefreshCase{"NotConnected", Connection::none, Answer::servers, {}, 1, 0, true},
        RefreshCase{"ConnectedKeyReconnects", Connection::thisKey, Answer::servers, {}, 1, 2, true},
        RefreshCase{"OtherKeyConnectedNoReconnect", Connection::otherKey, Answer::servers, {}, 1, 1, true},
        // The attempt on this key failed: the state still names the key, but nothing runs on it.
        RefreshCase{"FailedAttemptNoReconnect", Connection::failedOnThisKey, Answer::servers, {}, 1, 1, true},
        RefreshCase{"ExpiredRenewedRetryInsideTheRefresh",
                    Connection::none,
                    Answer::expiredThenRenewed,
                    {u"Subscription renewal"_qs},
                    2,
                    0,
                    true},
        RefreshCase{"ExpiredRetryReconnects",
                    Connection::thisKey,
                    Answer::expiredThenRenewed,
                    {u"Subscription renewal"_qs},
                    2,
                    2,
                    true},
        RefreshCase{"OtherFailureShowsTheError", Connection::thisKey, Answer::notFound, {u"Error"_qs}, 1, 1, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(KeysViewModelTest, RenewalDialogCarriesTheServiceLinksAndTheErrorTextsAreThePromisedOnes)
{
    const VpnKey key = addStored(serveSubscription("k", 1));
    expireSubscription("k");
    viewModel->refresh(key.id);
    ASSERT_TRUE(waitFor([&] { return dialogService.isAlertOpen(); }));
    const AppLinks links = container->linksProvider().state();
    // The two link buttons open their addresses without answering the dialog, so both can be
    // tapped in turn before "update".
    ASSERT_TRUE(dialogService.tap(u"to the website"_qs));
    ASSERT_TRUE(dialogService.tap(u"in the bot"_qs));
    EXPECT_EQ(linkOpener.opened, (QList<QUrl>{QUrl(links.siteLink), QUrl(links.botLink)}));
    EXPECT_TRUE(dialogService.isAlertOpen()); // the links leave it open

    // Removed while the dialog waits, so the retry meets a different failure and opens the error
    // alert in place of a second renewal dialog.
    service.patchState({{"subscriptions", {{"k", nullptr}}}}); // the retry fails otherwise
    ASSERT_TRUE(dialogService.tap(u"update"_qs));
    // The renewal alert stays in the list after it closes, so the error is the second entry.
    ASSERT_TRUE(waitFor([&] { return dialogService.alerts.size() == 2 && dialogService.isAlertOpen(); }));
    EXPECT_EQ(dialogService.lastAlert().request.message,
              u"Couldn't update access key.\n\nClick \"disconnect\" from the server and try again."_qs);
    EXPECT_TRUE(viewModel->isRefreshing(key.id));
    dialogService.tap(u"OK"_qs);
    EXPECT_TRUE(waitFor([&] { return !viewModel->isRefreshing(key.id); }));
}

TEST_F(KeysViewModelTest, ScreenGoneDuringTheRefreshShowsNothing)
{
    const VpnKey key = addStored(serveSubscription("k", 1));
    service.patchState({{"subscriptions", {{"k", nullptr}}}});
    service.clearRequests();
    // A plain object plays the screen. The refresh is started on the key actions directly, so that
    // the test decides when its screen goes.
    auto screen = std::make_unique<QObject>();
    QCoro::Task<> refresh = providers->keyActions()->refreshWithFeedback(screen.get(), key);
    // Destroyed before anything runs the event loop, so the answer arrives with the screen already
    // gone.
    screen.reset();
    await(std::move(refresh));
    // The fetch was still made, so the missing alert is due to the lost screen and not to a
    // refresh that never started.
    EXPECT_EQ(subscriptionFetches("k"), 1);
    EXPECT_TRUE(dialogService.alerts.isEmpty());
}

// With the keys, the connection and the key actions all null, each operation has to return before
// it uses them and must leave no busy or refreshing mark behind.
TEST_F(KeysViewModelTest, WithoutProvidersTheOperationsDoNothing)
{
    handOver(*viewModel, true);
    viewModel->makeDefault(u"k1"_qs);
    viewModel->refresh(u"k1"_qs);
    EXPECT_FALSE(viewModel->busy());
    EXPECT_FALSE(viewModel->isRefreshing(u"k1"_qs));
    EXPECT_TRUE(viewModel->isEmpty());
}

TEST_F(KeysViewModelTest, NavigatesThroughTheRouter)
{
    router.go(u"/keys"_qs);
    // No key with this id is stored: edit() only opens the location and leaves finding the key to
    // the page.
    viewModel->edit(u"abc"_qs);
    EXPECT_EQ(router.location(), u"/keys/abc"_qs);
    viewModel->back();
    EXPECT_EQ(router.location(), u"/keys"_qs);
    // Adding from the list leads to /auth, not to /keys/add.
    viewModel->addKeys();
    EXPECT_EQ(router.location(), u"/auth"_qs);
}

} // namespace
