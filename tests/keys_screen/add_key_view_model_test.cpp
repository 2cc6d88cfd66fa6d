/*
 * Drives the page that adds, renames and deletes a VPN key through its view model, over a real
 * keys store, a local service and scripted dialogs. A test prepares the stored keys and the
 * service, calls open(), sets the fields and starts an operation, then checks the alerts, the keys
 * held and the router's location. The operations run asynchronously, so the finished signal marks
 * the moment when results may be read. Tables give one row per outcome for adding, editing and
 * deleting. Where persistence matters, makeContainer() reloads the keys from the same folder
 * before the last checks.
 */
#include "screens/keys/add_key_view_model.h"

#include "keys_screen_fixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>

namespace {

// The add and edit page's view model, opened over the keys list as the router opens it.
class AddKeyViewModelTest : public KeysScreenTest
{
protected:
    // An empty id opens the adding page at /keys/add, any other id the editing page at /keys/<id>.
    // The id is in place before handOver() supplies the keys. A second call within a test pushes
    // one more location and replaces the previous view model.
    void open(const QString &keyId = {})
    {
        router.push(keyId.isEmpty() ? u"/keys/add"_qs : u"/keys/"_qs + keyId);
        viewModel = std::make_unique<AddKeyViewModel>();
        viewModel->setKeyId(keyId);
        handOver(*viewModel);
    }
    // The view model was handed pointers to objects that the container owns, and the base
    // TearDown() destroys the container, so the view model has to go first.
    void TearDown() override
    {
        viewModel.reset();
        KeysScreenTest::TearDown();
    }

    // Runs one operation to its end, answering the alerts it opens with `taps` in order.
    void run(void (AddKeyViewModel::*operation)(), QStringList taps = {})
    {
        // The spy is attached before the operation starts, so a finish emitted before the call
        // returns is counted too.
        QSignalSpy finished(viewModel.get(), &AddKeyViewModel::finished);
        dialogService.queuedTaps = std::move(taps);
        (viewModel.get()->*operation)();
        // A failed ASSERT leaves only this helper; the calling test goes on to its own checks.
        ASSERT_TRUE(waitFor([&] { return finished.size() == 1; }));
        EXPECT_FALSE(viewModel->busy());
        EXPECT_TRUE(dialogService.queuedTaps.isEmpty()) << "an expected alert never opened";
    }

    std::unique_ptr<AddKeyViewModel> viewModel;
};

// ---- adding --------------------------------------------------------------------------------------------

enum class Link {
    single,
    // The link of the key that hadKeys stores beforehand, so a row using it needs hadKeys to be
    // true.
    duplicate,
    invalid,
    trustedSubscription,
    // Served from otherHost, which the settings do not list among the trusted subscription hosts.
    alienSubscription,
    // The same host as the alien one, after the service's state lists it under allowed_domains.
    allowedSubscription,
    unreachableSubscription, // a trusted address where nothing answers
    unsavable                // a valid key, and a store that cannot be written
};

// One row of the adding table. The name becomes the test's suffix, so it must be unique and made
// of letters, digits or underscores.
struct AddCase {
    const char *name;
    // Stores vlessLink(1) before the page opens; expectedKeys counts that key as well.
    bool hadKeys;
    Link link;
    QStringList taps;
    QStringList expectedAlerts;
    QString expectedMessage; // of the last alert, when there is one
    int expectedKeys;
    QString expectedLocation;
};

// The fixture already derives from testing::Test, so only WithParamInterface is added;
// TestWithParam would bring in a second Test base.
class AddKeyFlow : public AddKeyViewModelTest, public ::testing::WithParamInterface<AddCase>
{};

TEST_P(AddKeyFlow, EndsWhereTheCaseSays)
{
    const AddCase &c = GetParam();
    if (c.hadKeys)
        addStored(vlessLink(1));
    // The domain has to be on the service's list before save() judges the address, or the case
    // would be the same as the alien one.
    if (c.link == Link::allowedSubscription)
        service.patchState({{"allowed_domains", {otherHost.toStdString()}}});

    QString link;
    switch (c.link) {
    case Link::single:
        link = vlessLink(2);
        break;
    case Link::duplicate:
        link = vlessLink(1);
        break;
    case Link::invalid:
        link = u"not a key"_qs;
        break;
    case Link::trustedSubscription:
        link = serveSubscription("s", 2);
        break;
    case Link::alienSubscription:
    case Link::allowedSubscription:
        link = serveSubscription("s", 2, otherHost);
        break;
    case Link::unreachableSubscription:
        link = u"http://"_qs + trustedHost + u":9/sub/none"_qs;
        break;
    case Link::unsavable:
        link = vlessLink(2);
        // The store's file is a folder now: the next write of the store fails.
        await(keys().loaded());
        // The file goes first because mkpath() cannot make a folder where a file of that name
        // stands. The result of remove() is not checked: this case stores no key beforehand, so
        // the file may not exist yet.
        QFile::remove(dir.filePath(u"store/preferences.json"_qs));
        ASSERT_TRUE(QDir().mkpath(dir.filePath(u"store/preferences.json"_qs)));
        break;
    }

    open();
    // The adding page proposes a title before the user types one.
    EXPECT_EQ(viewModel->title(), u"My VPN key"_qs);
    // The padding on both fields must be trimmed away: the stored title is expected as plain
    // "Work", and the duplicate link must still be recognised with spaces and a line break around
    // it.
    viewModel->setTitle(u"  Work  "_qs);
    viewModel->setLink(u"  "_qs + link + u"\n"_qs);
    run(&AddKeyViewModel::save, c.taps);

    EXPECT_EQ(alertTitles(), c.expectedAlerts);
    // An empty expectation skips the check, which also keeps lastAlert() from being asked in rows
    // where no alert opens, such as FirstKeyGoesHomeAtOnce.
    if (!c.expectedMessage.isEmpty())
        EXPECT_EQ(dialogService.lastAlert().request.message, c.expectedMessage);
    EXPECT_EQ(keys().state().count(), c.expectedKeys);
    EXPECT_EQ(router.location(), c.expectedLocation);
    // Only rows that gained a key get here. With a key stored before, 2 > 1 lets
    // FurtherKeyShowsTheResultFirst in and 1 > 1 keeps DuplicateIsRefused out; without one, 1 > 0
    // is enough. The new key is expected at the end of the list.
    if (c.expectedKeys > (c.hadKeys ? 1 : 0)) {
        EXPECT_EQ(keys().state().keys.last().title, u"Work"_qs);
        // Stored, not only shown: a restart finds it.
        makeContainer();
        EXPECT_EQ(keys().state().count(), c.expectedKeys);
    }
}

// Alert titles shared by the rows below; `warning` serves the deleting table as well.
const QString keyAdded = u"Keys added"_qs;
const QString alert = u"Alert"_qs;
const QString warning = u"Warning"_qs;

// The first key leads home with no alert, while a further one shows its result and moves on after
// "close". A subscription counts as one key however many servers it brings. For the alien host,
// "Risk losing your data" adds the key and "Buy a key" stores nothing and stays on the page;
// finished is awaited in both cases.
INSTANTIATE_TEST_SUITE_P(
    Table, AddKeyFlow,
    ::testing::Values(
        AddCase{"FirstKeyGoesHomeAtOnce", false, Link::single, {}, {}, {}, 1, u"/home"_qs},
        AddCase{"FurtherKeyShowsTheResultFirst",
                true,
                Link::single,
                {u"close"_qs},
                {keyAdded},
                u"Key added successfully"_qs,
                2,
                u"/home"_qs},
        AddCase{"DuplicateIsRefused",
                true,
                Link::duplicate,
                {u"close"_qs},
                {alert},
                u"Key already added\n\nCannot add the same key again"_qs,
                1,
                u"/keys/add"_qs},
        AddCase{"InvalidStays",
                false,
                Link::invalid,
                {u"close"_qs},
                {alert},
                u"Invalid key\n\nCouldn't add the key. Check the format and try again."_qs,
                0,
                u"/keys/add"_qs},
        // Only a key that cannot be read is called invalid: other failures say what went wrong.
        AddCase{"UnreachableSubscriptionAsksForTheConnection",
                false,
                Link::unreachableSubscription,
                {u"close"_qs},
                {alert},
                u"Error\n\nCheck your internet connection"_qs,
                0,
                u"/keys/add"_qs},
        AddCase{"UnsavableKeyIsNotCalledInvalid",
                false,
                Link::unsavable,
                {u"close"_qs},
                {alert},
                u"Key not saved\n\nThe key is valid but could not be saved. Check that the data folder can be "
                u"written to and that the disk is not full."_qs,
                0,
                u"/keys/add"_qs},
        AddCase{"TrustedSubscriptionNoWarning", false, Link::trustedSubscription, {}, {}, {}, 1, u"/home"_qs},
        AddCase{"AlienSubscriptionConfirmed",
                false,
                Link::alienSubscription,
                {u"Risk losing your data"_qs},
                {warning},
                {},
                1,
                u"/home"_qs},
        AddCase{"AlienSubscriptionDeclined",
                false,
                Link::alienSubscription,
                {u"Buy a key"_qs},
                {warning},
                {},
                0,
                u"/keys/add"_qs},
        AddCase{
            "AllowedDomainNoWarning", true, Link::allowedSubscription, {u"close"_qs}, {keyAdded}, {}, 2, u"/home"_qs}),
    [](const auto &info) { return std::string(info.param.name); });

// A null string and one of white space alone both count as blank. The spy sees even a brief busy
// phase, as going on and off would leave two signals, so save() has to stop before it raises busy.
TEST_F(AddKeyViewModelTest, BlankLinkDoesNothingAndShowsNothing)
{
    open();
    QSignalSpy busy(viewModel.get(), &AddKeyViewModel::busyChanged);
    for (const QString &blank : {QString(), u"   \n\t"_qs}) {
        viewModel->setLink(blank);
        viewModel->save();
    }
    EXPECT_EQ(busy.size(), 0);
    EXPECT_TRUE(dialogService.alerts.isEmpty());
    EXPECT_TRUE(keys().state().isEmpty());
    EXPECT_EQ(router.location(), u"/keys/add"_qs);
}

// A title of spaces must not be stored as it is. The test asks only for some visible title and
// leaves open which name the key gets.
TEST_F(AddKeyViewModelTest, BlankTitleAddsTheKeyUnderItsOwnName)
{
    open();
    viewModel->setTitle(u"  "_qs);
    viewModel->setLink(vlessLink(3));
    run(&AddKeyViewModel::save);
    ASSERT_EQ(keys().state().count(), 1);
    EXPECT_FALSE(keys().state().keys.first().title.trimmed().isEmpty());
}

// A second tap on "save" while the first addition is still fetching its subscription is ignored: one
// key, one fetch, one navigation.
TEST_F(AddKeyViewModelTest, SecondSaveWhileAddingDoesNothing)
{
    // The 300 ms delay holds the first save in its fetch while the other two calls arrive.
    service.addRule({{"path", "/sub/slow"}, {"delay_ms", 300}, {"body", subscriptionBody(2)}});
    open();
    viewModel->setLink(service.httpUrl(trustedHost, u"/sub/slow"_qs));
    QSignalSpy finished(viewModel.get(), &AddKeyViewModel::finished);
    viewModel->save();
    // Nothing runs the event loop between the three calls, so busy must already be up when the
    // first save() returns.
    EXPECT_TRUE(viewModel->busy());
    viewModel->save();
    viewModel->save();
    // Waiting for at least one finish, not exactly one, lets a second finish show up as a wrong
    // count in the next check instead of a timeout here.
    ASSERT_TRUE(waitFor([&] { return finished.size() >= 1 && !viewModel->busy(); }));
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(keys().state().count(), 1);
    EXPECT_EQ(subscriptionFetches("slow"), 1);
    EXPECT_EQ(router.location(), u"/home"_qs);
    makeContainer();
    EXPECT_EQ(keys().state().count(), 1);
}

// An empty clipboard leaves the typed link alone, and any text replaces it whole. The clipboard is
// shared by the whole program, so the test sets it before each paste.
TEST_F(AddKeyViewModelTest, PasteTakesTheClipboardTextWhenThereIsAny)
{
    open();
    viewModel->setLink(u"typed"_qs);
    QGuiApplication::clipboard()->setText(QString());
    viewModel->paste();
    EXPECT_EQ(viewModel->link(), u"typed"_qs);
    QGuiApplication::clipboard()->setText(vlessLink(4));
    viewModel->paste();
    EXPECT_EQ(viewModel->link(), vlessLink(4));
}

// ---- editing -------------------------------------------------------------------------------------------

TEST_F(AddKeyViewModelTest, EditingFillsTheFieldsOnceFromTheKey)
{
    const VpnKey single = addStored(vlessLink(1));
    const QString subscription = serveSubscription("s", 2);
    const VpnKey sub = addStored(subscription);

    // For a subscription the link field shows its address, not the links of its servers; a single
    // key, opened further down, shows the link of its first server.
    open(sub.id);
    EXPECT_TRUE(viewModel->editing());
    EXPECT_EQ(viewModel->title(), sub.title);
    EXPECT_EQ(viewModel->link(), subscription);

    // Later changes of the keys state leave what the user typed.
    viewModel->setTitle(u"typing"_qs);
    // Adding a key changes the state the page listens to. Filling the fields again at this point
    // would put sub.title back over "typing".
    addStored(vlessLink(5));
    EXPECT_EQ(viewModel->title(), u"typing"_qs);

    open(single.id);
    EXPECT_EQ(viewModel->link(), single.vlessStatics.first().staticLink);

    // A key that is not loaded yet fills the fields when it arrives.
    makeContainer();
    viewModel = std::make_unique<AddKeyViewModel>();
    viewModel->setKeyId(u"unknown"_qs);
    handOver(*viewModel);
    EXPECT_EQ(viewModel->title(), QString());
    EXPECT_EQ(viewModel->link(), QString());
    viewModel->paste(); // read-only link when editing
    EXPECT_EQ(viewModel->link(), QString());
}

struct EditCase {
    const char *name;
    // A null string leaves the title as the page shows it; blanks are typed in as they are.
    QString newTitle;
    QString expectedStoredTitle; // empty: the original title
};

class EditKeyFlow : public AddKeyViewModelTest, public ::testing::WithParamInterface<EditCase>
{};

TEST_P(EditKeyFlow, SavesOnlyARealChangeAndGoesBack)
{
    const EditCase &c = GetParam();
    const VpnKey key = addStored(vlessLink(1));
    open(key.id);
    // isNull() rather than isEmpty() picks out the row that changes nothing.
    viewModel->setTitle(c.newTitle.isNull() ? key.title : c.newTitle);
    run(&AddKeyViewModel::save);
    EXPECT_EQ(router.location(), u"/keys"_qs);
    EXPECT_TRUE(dialogService.alerts.isEmpty());
    makeContainer();
    // `key` is a copy taken before the edit, so it still holds the original title and servers to
    // compare the reloaded ones with.
    EXPECT_EQ(stored(key.id)->title, c.expectedStoredTitle.isEmpty() ? key.title : c.expectedStoredTitle);
    EXPECT_EQ(stored(key.id)->vlessStatics, key.vlessStatics);
}

// "  Home  " is stored as "Home", while three spaces count as no new title and keep the old one.
INSTANTIATE_TEST_SUITE_P(Table, EditKeyFlow,
                         ::testing::Values(EditCase{"NewTitleTrimmed", u"  Home  "_qs, u"Home"_qs},
                                           EditCase{"UnchangedTitle", QString(), QString()},
                                           EditCase{"BlankTitle", u"   "_qs, QString()}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- deleting ------------------------------------------------------------------------------------------

// The editing page itself, as an expected location.
const QString stays = u"(the editing page)"_qs;

struct DeleteCase {
    const char *name;
    // At least 1, since the last key stored is the one deleted. With 1 it is also the only key,
    // and deleting it leads to /auth.
    int keysBefore;
    bool connectedToIt;
    QStringList taps;
    QStringList expectedAlerts;
    bool expectedDeleted;
    int expectedDisconnects;
    QString expectedLocation;
};

class DeleteKeyFlow : public AddKeyViewModelTest, public ::testing::WithParamInterface<DeleteCase>
{};

// The alerts are answered one at a time instead of through run(), because the test has to look at
// the tunnel between two questions.
TEST_P(DeleteKeyFlow, AsksWhatItMustAndEndsWhereTheCaseSays)
{
    const DeleteCase &c = GetParam();
    QList<VpnKey> added;
    for (int i = 1; i <= c.keysBefore; ++i)
        added << addStored(vlessLink(i));
    const VpnKey key = added.last();
    if (c.connectedToIt)
        connectTo(key);

    open(key.id);
    QSignalSpy finished(viewModel.get(), &AddKeyViewModel::finished);
    viewModel->remove();
    // Answer each question in turn, noting how often the tunnel was stopped by the time it was asked.
    QList<int> disconnectsWhenAsked;
    for (const QString &tap : c.taps) {
        // Counts this question in: 1 for the first tap, 2 for the second. Closed alerts stay in
        // the list, so the size tells which question is up and isAlertOpen() that it still waits
        // for an answer.
        const qsizetype shown = disconnectsWhenAsked.size() + 1;
        ASSERT_TRUE(waitFor([&] { return dialogService.alerts.size() == shown && dialogService.isAlertOpen(); }));
        disconnectsWhenAsked << vpn->disconnects;
        ASSERT_TRUE(dialogService.tap(tap));
    }
    ASSERT_TRUE(waitFor([&] { return finished.size() == 1; }));

    EXPECT_EQ(alertTitles(), c.expectedAlerts);
    EXPECT_EQ(stored(key.id) == nullptr, c.expectedDeleted);
    EXPECT_EQ(vpn ? vpn->disconnects : 0, c.expectedDisconnects);
    // No stop when the warning opens, one by the time the delete question opens. Declining at that
    // point therefore keeps the key but not the connection, as in
    // ConnectedDisconnectedThenDeclined.
    if (c.connectedToIt && c.taps.size() == 2) // stopped between the two questions
        EXPECT_EQ(disconnectsWhenAsked, (QList<int>{0, 1}));
    // Holds for ConnectedDeclinedKeepsBoth alone: refusing to disconnect ends the deletion without
    // a second question.
    if (c.connectedToIt && c.expectedDisconnects == 0)
        EXPECT_EQ(connection().state().status, VpnConnectionStatus::connected);
    // The key's id is known only at run time, so the table holds the marker `stays` and the real
    // location is put together here.
    EXPECT_EQ(router.location(), c.expectedLocation == stays ? u"/keys/"_qs + key.id : c.expectedLocation);
    makeContainer();
    EXPECT_EQ(stored(key.id) == nullptr, c.expectedDeleted);
}

const QString deleteTitle = u"Delete this key?"_qs;

INSTANTIATE_TEST_SUITE_P(
    Table, DeleteKeyFlow,
    ::testing::Values(
        DeleteCase{"Confirmed", 2, false, {u"Yes, delete"_qs}, {deleteTitle}, true, 0, u"/keys"_qs},
        DeleteCase{"Declined", 2, false, {u"No, save it"_qs}, {deleteTitle}, false, 0, stays},
        DeleteCase{"LastKeyLeadsToSignIn", 1, false, {u"Yes, delete"_qs}, {deleteTitle}, true, 0, u"/auth"_qs},
        DeleteCase{"ConnectedAsksTwiceAndDisconnectsBetween",
                   2,
                   true,
                   {u"disconnect"_qs, u"Yes, delete"_qs},
                   {warning, deleteTitle},
                   true,
                   1,
                   u"/keys"_qs},
        DeleteCase{"ConnectedDeclinedKeepsBoth", 2, true, {u"not disconnect"_qs}, {warning}, false, 0, stays},
        DeleteCase{"ConnectedDisconnectedThenDeclined",
                   2,
                   true,
                   {u"disconnect"_qs, u"No, save it"_qs},
                   {warning, deleteTitle},
                   false,
                   1,
                   stays}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
