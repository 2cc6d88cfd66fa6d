#include "screens/about/about_grid.h"
#include "screens/about/about_view_model.h"
#include "screens/settings/settings_view_model.h"

#include "app_dialogs.h"
#include "core/router/app_router.h"
#include "core/router/routes.h"
#include "data/datasources/local/storage_datasource.h"
#include "data/datasources/remote/api_client.h"
#include "data/repositories/settings_repository_impl.h"
#include "dialog_stand_ins.h"
#include "link_opener.h"
#include "loopback_settings.h"
#include "presentation/providers/links/links_provider.h"
#include "presentation/providers/settings/settings_provider.h"
#include "router_bridge.h"
#include "test_support.h"

#include <QSignalSpy>
#include <QTemporaryDir>

using namespace std::chrono_literals;

namespace {

QString u(const char *text) { return QString::fromUtf8(text); }

// ---- the about grid ----

// Each row written as its cells: the item's index, or '.' for an empty space, with its share of the row
// in quarters of a two-column row ("0 1" is two tiles of half the width; ".6." centres one).
QString layout(const QList<AboutGridRow> &rows, int columns)
{
    QStringList out;
    for (const AboutGridRow &row : rows) {
        QString text;
        double total = 0;
        for (const AboutGridCell &cell : row) {
            total += cell.share;
            // A negative item marks an empty space, and only tiles are held to one column's share.
            // In ".6." the tile takes 0.5, so the two spaces must make up the other 0.5 for the
            // row's total to reach 1.
            text += cell.item < 0 ? u(".") : QString::number(cell.item);
            // A tile is always exactly one column wide.
            if (cell.item >= 0)
                EXPECT_DOUBLE_EQ(cell.share, 1.0 / columns);
        }
        EXPECT_DOUBLE_EQ(total, 1.0) << text.toStdString();
        out << text;
    }
    // No rows join to an empty string, which is what the case of zero items expects.
    return out.join(u' ');
}

// Seven items in two columns fill three rows with 0 to 5 and leave item 6 alone, so it is centred
// between two spaces. Five items in four columns also leave one alone, but there it stays at the
// left and three spaces follow it.
TEST(AboutGridTest, RowsByColumnsWithTheLastRowCentredOnlyInTwoColumns)
{
    struct Case {
        int items;
        int columns;
        const char *rows;
    };
    const Case cases[] = {
        {7, 2, "01 23 45 .6."}, // portrait: the seventh tile alone, centred
        {7, 4, "0123 456."},    // landscape: three tiles and one empty column
        {8, 2, "01 23 45 67"},  {8, 4, "0123 4567"}, {5, 4, "0123 4..."}, {1, 2, ".0."}, {0, 2, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(layout(aboutGridRows(c.items, c.columns), c.columns), u(c.rows))
            << c.items << " items in " << c.columns << " columns";
}

TEST(AboutGridTest, ColumnsFollowTheWindowsOrientation)
{
    // The arguments are width, then height. A width above the height gives four columns, while a
    // square window counts as upright and gets two.
    EXPECT_EQ(aboutGridColumns(393, 752), 2);
    EXPECT_EQ(aboutGridColumns(752, 393), 4);
    EXPECT_EQ(aboutGridColumns(500, 500), 2);
}

// ---- links ----

TEST(LinkOpenerTest, OnlyWebAddressesOpen)
{
    struct Case {
        const char *link;
        bool opens;
    };
    const Case cases[] = {
        {"https://t.me/kelvo_news", true},
        {"http://kelvo.app/faq", true},
        {"  https://kelvo.app/ru  ", true},
        {"HTTPS://kelvo.app", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"tg://resolve?domain=kelvo", false},
        {"smb://server/share", false},
        {"https://", false},
        {"kelvo.app", false},
        {"", false},
    };
    for (const Case &c : cases) {
        // A new opener for each link keeps the recorded list to 0 or 1 entries that belong to this
        // case alone.
        RecordingLinkOpener links;
        EXPECT_EQ(links.openWebLink(u(c.link)), c.opens) << c.link;
        // Checked apart from the return value: a refused link must also leave nothing opened.
        EXPECT_EQ(links.opened.size(), c.opens ? 1 : 0) << c.link;
    }
}

TEST(AboutViewModelTest, EachTileOpensItsLinkFromTheServicesLinks)
{
    const ProgramSettings settings = loopback::programSettings();
    ApiClient api(settings, ApiClient::Timing{1000ms, 300ms, 1000ms, 20ms});
    LinksNotifier links(api, LinksNotifier::Timing{1h, 1000ms});
    // Connected before the event loop next runs, so a finish signal delivered through the loop
    // cannot slip past the wait below.
    QSignalSpy refreshed(&links, &LinksNotifier::refreshFinished);
    ASSERT_TRUE(refreshed.wait(5000)); // nothing answers on loopback: the links supplied with the program
    RecordingLinkOpener opener;
    AboutViewModel vm;
    vm.setLinks(&links);
    vm.setLinkOpener(&opener);

    // Runs from one below the first tile to one past the last. Both outer indices must open
    // nothing, as an extra address would make the opened list differ from the expected one.
    for (int tile = -1; tile <= AboutViewModel::tileCount(); ++tile)
        vm.open(tile);
    const AppLinks &l = links.state();
    // Listed in tile order, because the loop taps the tiles by rising index and the two lists are
    // compared entry by entry.
    const QStringList expected = {l.tgkLink,       l.supportLink, l.botLink,   l.loginLk,
                                  l.privacyPolicy, l.faqLink,     l.conditions};
    QStringList opened;
    for (const QUrl &url : std::as_const(opener.opened))
        opened << url.toString();
    EXPECT_EQ(opened, expected);
}

// Looking a link up and judging it are separate steps: tileLink hands back even a file address as
// it stands, and the refusal comes from openWebLink. Index 7 is one past the last tile and gives
// an empty string.
TEST(AboutViewModelTest, ATileLinkThatIsNoWebAddressNeverOpens)
{
    AppLinks links;
    links.tgkLink = u("file:///home/user/.ssh/id_rsa");
    links.conditions = u("https://kelvo.app/terms");
    EXPECT_EQ(AboutViewModel::tileLink(0, links), links.tgkLink);
    EXPECT_EQ(AboutViewModel::tileLink(6, links), links.conditions);
    EXPECT_EQ(AboutViewModel::tileLink(7, links), QString());
    RecordingLinkOpener opener;
    EXPECT_FALSE(opener.openWebLink(AboutViewModel::tileLink(0, links)));
    EXPECT_TRUE(opener.openWebLink(AboutViewModel::tileLink(6, links)));
    EXPECT_EQ(opener.opened, QList<QUrl>{QUrl(links.conditions)});
}

TEST(AboutViewModelTest, TurningTheWindowRebuildsTheRows)
{
    AboutViewModel vm;
    // Upright means two columns, so the seven tiles need four rows: three full ones and the last
    // tile by itself.
    vm.setWindowSize(QSizeF(393, 752));
    EXPECT_EQ(vm.rows().size(), 4);
    // Created after the first size is set, so the counts below cover only the later changes. A new
    // size with the same column count must not signal.
    QSignalSpy rowsChanged(&vm, &AboutViewModel::rowsChanged);
    vm.setWindowSize(QSizeF(400, 800)); // still upright
    EXPECT_EQ(rowsChanged.size(), 0);
    // Wider than high gives four columns: one row of four tiles, then one of three tiles and a
    // space.
    vm.setWindowSize(QSizeF(900, 500));
    EXPECT_EQ(rowsChanged.size(), 1);
    const QVariantList rows = vm.rows();
    ASSERT_EQ(rows.size(), 2);
    const QVariantList last = rows.last().toList();
    ASSERT_EQ(last.size(), 4);
    // The last row holds tiles 4, 5 and 6, so position 2 is tile 6, the same tile whose link is
    // the conditions address.
    EXPECT_EQ(last.at(2).toMap().value(u("label")).toString(), u("Terms of use"));
    EXPECT_EQ(last.at(2).toMap().value(u("picture")).toString(), u("assets/Notes.webp"));
    // The space at the end carries -1. A missing key would read as 0, which is a real tile's
    // index.
    EXPECT_EQ(last.at(3).toMap().value(u("tile")).toInt(), -1);
}

// ---- settings ----

// The stored settings, except that every save fails.
class SavesFail : public SettingsRepository
{
public:
    // Keeps only a reference, so the wrapped repository has to outlive this object.
    explicit SavesFail(SettingsRepository &stored)
        : m_stored(stored)
    {
    }
    QCoro::Task<AppSettings> loadSettings() override { return m_stored.loadSettings(); }
    QCoro::Task<> saveLocale(QString) override { return fail(); }
    QCoro::Task<> saveSortType(VlessSortType) override { return fail(); }
    QCoro::Task<> saveConnectMode(ConnectMode) override { return fail(); }
    QCoro::Task<> saveReceiveBetaUpdates(bool) override { return fail(); }
    QCoro::Task<> saveAutoReconnect(bool) override { return fail(); }
    QCoro::Task<> saveKillSwitch(bool) override { return fail(); }

private:
    // The co_return after the throw is never reached, but it makes this function a coroutine. The
    // exception is therefore kept in the task and rethrown where the task is awaited, as with a
    // real failing save, instead of escaping from the call to saveLocale or its siblings.
    static QCoro::Task<> fail()
    {
        throw StorageError("disk full");
        co_return;
    }
    SettingsRepository &m_stored;
};

class SettingsViewModelTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running without a usable folder.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void TearDown() override
    {
        // Alerts stay open until this point. Finishing each with no answer and then processing
        // events lets whatever waits for them end while the fixture's objects still exist.
        for (const ScriptedDialogService::Alert &alert : std::as_const(dialogService.alerts))
            alert.dialog->finish(std::nullopt);
        QCoreApplication::processEvents();
    }

    // A start of the program over the same data folder: its settings read from the store.
    struct Program {
        explicit Program(const QString &folder, bool savesFail = false)
            : storage(folder)
            , stored(storage, [] { return QStringLiteral("en"); })
            , failing(stored)
            , settings(savesFail ? static_cast<SettingsRepository &>(failing) : stored)
        {
            // Waits for the stored values, so a test never compares against the state from before
            // the load.
            await(settings.loaded());
        }
        // Declaration order matters: each member refers to an earlier one, so they are built from
        // the store upwards and destroyed in reverse.
        StorageDataSourceImpl storage;
        SettingsRepositoryImpl stored;
        SavesFail failing;
        SettingsNotifier settings;
    };

    // The view model is given plain pointers to the program's notifier and the fixture's members,
    // so the program must outlive it. Tests declare the program first, which destroys the view
    // model before it.
    std::unique_ptr<SettingsViewModel> screenOver(Program &program)
    {
        auto vm = std::make_unique<SettingsViewModel>();
        vm->setSettings(&program.settings);
        vm->setDialogs(&dialogs);
        vm->setRouter(&routerBridge);
        return vm;
    }

    // Runs one change on the screen and waits until it is stored or has failed.
    static bool change(SettingsViewModel &vm, const std::function<void()> &tap)
    {
        // The spy has to exist before the tap, because a save may finish inside it. In that case
        // the signal is already recorded and waiting would be for a second one, hence the isEmpty
        // check first.
        QSignalSpy finished(&vm, &SettingsViewModel::saveFinished);
        tap();
        if (finished.isEmpty() && !finished.wait(2000))
            return false;
        // The signal's first argument tells whether the save succeeded. False from this method
        // means a failed save or no signal within two seconds.
        return finished.first().first().toBool();
    }

    QTemporaryDir dir;
    ScriptedDialogService dialogService;
    RecordingLinkOpener links;
    // Holds on to the two services declared above it, as the bridge below does to the router, so
    // these members must keep their order.
    AppDialogs dialogs{dialogService, links};
    AppRouter router{u("/settings")};
    RouterBridge routerBridge{router};
};

TEST_F(SettingsViewModelTest, ChangesAreStoredAndShownAfterARestart)
{
    {
        Program first(dir.path());
        auto vm = screenOver(first);
        EXPECT_FALSE(vm->state().isProxyMode());
        EXPECT_EQ(vm->state().locale, u("en"));
        // Each of the five changes below must signal exactly once, which also shows that each
        // value differs from the one loaded from an empty store.
        QSignalSpy stateChanged(vm.get(), &SettingsViewModel::stateChanged);
        EXPECT_TRUE(change(*vm, [&] { vm->setConnectMode(u("proxy")); }));
        EXPECT_TRUE(change(*vm, [&] { vm->setReceiveBetaUpdates(true); }));
        EXPECT_TRUE(change(*vm, [&] { vm->setLocale(u("ru")); }));
        EXPECT_TRUE(change(*vm, [&] { vm->setAutoReconnect(false); }));
        EXPECT_TRUE(change(*vm, [&] { vm->setKillSwitch(true); }));
        EXPECT_EQ(stateChanged.size(), 5);
        EXPECT_TRUE(vm->state().isProxyMode());
        EXPECT_EQ(vm->state().locale, u("ru"));

        // The selected row tapped again: stored again, nothing changes on screen.
        stateChanged.clear();
        EXPECT_TRUE(change(*vm, [&] { vm->setLocale(u("ru")); }));
        EXPECT_EQ(stateChanged.size(), 0);
        // Names no row offers are ignored.
        vm->setLocale(u("de"));
        vm->setConnectMode(u("Proxy"));
        // Gives a save started by either ignored name the chance to run, so that it would show in
        // the state read next.
        QCoreApplication::processEvents();
        EXPECT_EQ(first.settings.state().locale, u("ru"));
        EXPECT_TRUE(first.settings.state().isProxyMode());
    }

    // The first program ended with the block above, so these values can only come from the folder.
    Program second(dir.path());
    auto vm = screenOver(second);
    const AppSettings shown = vm->state();
    EXPECT_TRUE(shown.isProxyMode());
    EXPECT_TRUE(shown.receiveBetaUpdates);
    EXPECT_EQ(shown.locale, u("ru"));
    EXPECT_FALSE(shown.autoReconnect);
    EXPECT_TRUE(shown.killSwitch);
    EXPECT_TRUE(dialogService.alerts.isEmpty());
}

TEST_F(SettingsViewModelTest, AFailingSaveLeavesTheRowAsItWasAndSaysSo)
{
    Program program(dir.path(), /*savesFail=*/true);
    auto vm = screenOver(program);
    // A copy taken after loading, against which both the screen and the notifier are compared
    // after each failure.
    const AppSettings before = vm->state();

    // The same values as in the restart test, where each one changed a fresh state. An unchanged
    // state here is thus due to the failed save and not to a tap that asked for nothing new.
    const std::vector<std::function<void()>> taps = {
        [&] { vm->setConnectMode(u("proxy")); }, [&] { vm->setReceiveBetaUpdates(true); },
        [&] { vm->setLocale(u("ru")); },         [&] { vm->setAutoReconnect(false); },
        [&] { vm->setKillSwitch(true); },
    };
    for (const auto &tap : taps) {
        // Alerts pile up because none is closed before TearDown, so each tap is measured by growth
        // of exactly one.
        const qsizetype alertsBefore = dialogService.alerts.size();
        EXPECT_FALSE(change(*vm, tap));
        EXPECT_EQ(vm->state(), before);
        EXPECT_EQ(program.settings.state(), before);
        EXPECT_FALSE(vm->busy());
        ASSERT_EQ(dialogService.alerts.size(), alertsBefore + 1);
        EXPECT_EQ(dialogService.alerts.last().request.title, u("Error"));
        EXPECT_EQ(dialogService.alerts.last().request.message, u("Couldn't save the setting. Please try again."));
    }
}

TEST_F(SettingsViewModelTest, RowsThatOpenPages)
{
    Program program(dir.path());
    auto vm = screenOver(program);
    // The router starts at the settings page and back() returns there, so the second page is
    // opened from the same place as the first.
    vm->openSplitTunneling();
    EXPECT_EQ(router.location(), AppRoutes::splitTunneling());
    vm->back();
    vm->openBetaVersion();
    EXPECT_EQ(router.location(), AppRoutes::betaVersion());
    vm->back();
    EXPECT_EQ(router.location(), AppRoutes::settings());
}

} // namespace
