/*
 * Checks how the split tunneling settings are loaded, changed, stored and turned into a
 * configuration, using real files in temporary folders. A test fills a store by key, builds a
 * notifier over it, waits for its load and then reads the state or calls a setter. What was really
 * written is read back through a second store and notifier over the same folder. Store, notifier
 * and log share the fixture's folder, and the store can be told to fail its writes midway. Waiting
 * for the load comes before any check or change.
 */
#include "core/utils/logger.h"
#include "data/datasources/local/storage_datasource.h"
#include "presentation/providers/di/providers.h"
#include "presentation/providers/split_tunneling/split_tunneling_provider.h"

#include "test_support.h"

#include <QSignalSpy>

#include <memory>
#include <vector>

namespace {

using Map = QMap<QString, QString>;

QString k(const char *key) { return QString::fromLatin1(key); }
// Reads UTF-8 because the labels include Cyrillic text, which Latin-1 cannot hold. The keys passed
// to k are plain ASCII.
QString s(const char *text) { return QString::fromUtf8(text); }

// The real file store with a switch that makes every later write fail, as a full disk would.
class FailingStorage : public StorageDataSourceImpl
{
public:
    using StorageDataSourceImpl::StorageDataSourceImpl;
    // Can be switched on in the middle of a test, after loading and some good writes. Only the
    // three setters look at it, so reads go on working.
    bool failWrites = false;

    // As a coroutine it delivers the exception to whoever awaits the task, not to the caller of
    // the plain call. Key and value are taken by value because a suspended coroutine must own what
    // it still needs.
    QCoro::Task<> setString(QString key, QString value) override
    {
        if (failWrites)
            throw StorageError("disk full");
        co_await StorageDataSourceImpl::setString(std::move(key), std::move(value));
    }
    QCoro::Task<> setBool(QString key, bool value) override
    {
        if (failWrites)
            throw StorageError("disk full");
        co_await StorageDataSourceImpl::setBool(std::move(key), value);
    }
    QCoro::Task<> setStringList(QString key, QStringList value) override
    {
        if (failWrites)
            throw StorageError("disk full");
        co_await StorageDataSourceImpl::setStringList(std::move(key), std::move(value));
    }
};

class SplitTunnelingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The log lies in the test's own folder so that log() can read it. TearDown resets the
        // logger before the folder is removed with the fixture.
        AppLogger::initializeAt(dir.filePath(QStringLiteral("app.log")));
    }
    void TearDown() override { AppLogger::resetForTests(); }

    // A notifier over a fresh store filled by `fill`, with its load finished.
    std::unique_ptr<SplitTunnelingNotifier> loadedNotifier()
    {
        // The notifier works on the fixture's store, so values written to that store before this
        // call are what it loads, and failWrites affects its later changes.
        auto notifier = std::make_unique<SplitTunnelingNotifier>(storage);
        await(notifier->loaded());
        return notifier;
    }

    // Everything the store holds under the seven keys, as a state would carry it.
    SplitTunnelingState stored()
    {
        // A new store object has to read the files again, so the result shows what reached the
        // disk and not what the notifier or the fixture's store remembers.
        StorageDataSourceImpl fresh(dir.path());
        SplitTunnelingNotifier reread(fresh);
        await(reread.loaded());
        return reread.state();
    }

    QString log() { return QString::fromUtf8(readFile(dir.filePath(QStringLiteral("app.log")))); }

    QTemporaryDir dir;
    // Takes its path from dir, so it must stay declared after it.
    FailingStorage storage{dir.path()};
};

TEST_F(SplitTunnelingTest, LoadsEachStoredFormAndFallsBackForAbsentOrForeignValues)
{
    struct Case {
        const char *name;
        std::function<void(StorageDataSource &)> fill;
        SplitTunnelingState expected;
    };
    SplitTunnelingState full;
    full.enabled = true;
    full.mode = SplitTunnelingMode::bypassVpn;
    full.routedApps = {s("a.exe"), s("b.exe")};
    full.bypassedApps = {s("c.exe")};
    full.introSeen = true;
    full.appIcons = {{s("a.exe"), s("iVBOR")}};
    full.appLabels = {{s("c.exe"), s("Камера")}};

    auto modeOnly = [](const char *text) {
        // The text is copied into the returned function, which runs only later, in the loop over
        // the cases.
        return [t = s(text)](StorageDataSource &st) { await(st.setString(k("split-tunneling-mode"), t)); };
    };
    std::vector<Case> cases;
    cases.push_back({"empty store", [](StorageDataSource &) {}, SplitTunnelingState{}});
    cases.push_back({"every key",
                     [](StorageDataSource &st) {
                         await(st.setBool(k("split-tunneling-enabled"), true));
                         await(st.setString(k("split-tunneling-mode"), s("bypass")));
                         await(st.setStringList(k("split-tunneling-routed-apps"), {s("a.exe"), s("b.exe")}));
                         await(st.setStringList(k("split-tunneling-bypassed-apps"), {s("c.exe")}));
                         await(st.setBool(k("split-tunneling-intro-seen"), true));
                         await(st.setString(k("split-tunneling-app-icons"), s(R"({"a.exe":"iVBOR"})")));
                         await(st.setString(k("split-tunneling-app-labels"), s(R"({"c.exe":"Камера"})")));
                     },
                     full});
    // Only the exact text "bypass" selects the other mode. "route", an empty text and "BYPASS" all
    // end at the default, so the whole state equals an untouched one.
    cases.push_back({"mode route", modeOnly("route"), SplitTunnelingState{}});
    cases.push_back({"mode empty", modeOnly(""), SplitTunnelingState{}});
    cases.push_back({"mode in capitals", modeOnly("BYPASS"), SplitTunnelingState{}});
    // One map is valid JSON of the wrong shape, a list, and the other is not JSON. Both load as
    // empty maps without stopping the load.
    cases.push_back({"maps that are not objects",
                     [](StorageDataSource &st) {
                         await(st.setString(k("split-tunneling-app-icons"), s(R"(["a.exe"])")));
                         await(st.setString(k("split-tunneling-app-labels"), s("not json")));
                     },
                     SplitTunnelingState{}});

    for (const Case &c : cases) {
        // A folder for each case keeps keys written by one case from showing up in the next.
        QTemporaryDir caseDir;
        StorageDataSourceImpl st(caseDir.path());
        c.fill(st);
        // Built only after the store is filled, so that its load finds the case's values.
        SplitTunnelingNotifier notifier(st);
        await(notifier.loaded());
        EXPECT_EQ(notifier.state(), c.expected) << c.name;
    }
}

// A cache map with one non-text value used to stop the whole load; the next list change then wrote the
// initial (empty) lists over the user's stored ones.
TEST_F(SplitTunnelingTest, MapWithANonTextValueIsDroppedAndEverythingElseLoads)
{
    await(storage.setBool(k("split-tunneling-enabled"), true));
    await(storage.setStringList(k("split-tunneling-routed-apps"), {s("a.exe")}));
    await(storage.setStringList(k("split-tunneling-bypassed-apps"), {s("c.exe")}));
    // The number 42 spoils the whole icon map: the good entry for a.exe goes with it, while the
    // label map, stored under its own key, is kept.
    await(storage.setString(k("split-tunneling-app-icons"), s(R"({"a.exe":"iVBOR","c.exe":42})")));
    await(storage.setString(k("split-tunneling-app-labels"), s(R"({"a.exe":"Браузер"})")));

    auto notifier = loadedNotifier();
    EXPECT_TRUE(notifier->state().enabled);
    EXPECT_EQ(notifier->state().routedApps, QStringList{s("a.exe")});
    EXPECT_EQ(notifier->state().appIcons, Map{});
    // The outer parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(notifier->state().appLabels, (Map{{s("a.exe"), s("Браузер")}}));
    // The dropped map must leave a trace, and the check below wants the log to name the key
    // concerned.
    EXPECT_TRUE(log().contains(s("[ERROR] [SplitTun]"))) << log().toStdString();
    EXPECT_TRUE(log().contains(s("split-tunneling-app-icons")));

    // A change to one list after the partly bad load must leave the other list and the switch as
    // they were stored.
    await(notifier->setRoutedApps({s("a.exe"), s("b.exe")}));
    const SplitTunnelingState after = stored();
    EXPECT_EQ(after.bypassedApps, QStringList{s("c.exe")});
    EXPECT_TRUE(after.enabled);
}

TEST_F(SplitTunnelingTest, ListChangesSwitchOffOnlyWhenBothListsEmpty)
{
    struct Case {
        const char *name;
        bool enabled;
        QStringList routed, bypassed;
        bool changeRouted; // which list the change replaces
        QStringList next;
        bool expectedEnabled;
    };
    // In the first case c.exe was the only app in either list, so removing it switches the feature
    // off. In the second a.exe goes but c.exe is still bypassed, so it stays on. Adding a first
    // app never changes the switch, whichever way it stood.
    const Case cases[] = {
        {"last bypassed app removed", true, {}, {s("c.exe")}, false, {}, false},
        {"routed emptied, bypassed still has one", true, {s("a.exe")}, {s("c.exe")}, true, {}, true},
        {"first app added while off", false, {}, {}, true, {s("a.exe")}, false},
        {"first app added while on", true, {}, {}, false, {s("c.exe")}, true},
    };
    for (const Case &c : cases) {
        QTemporaryDir caseDir;
        StorageDataSourceImpl st(caseDir.path());
        await(st.setBool(k("split-tunneling-enabled"), c.enabled));
        await(st.setStringList(k("split-tunneling-routed-apps"), c.routed));
        await(st.setStringList(k("split-tunneling-bypassed-apps"), c.bypassed));
        SplitTunnelingNotifier notifier(st);
        await(notifier.loaded());
        // Only the chosen setter is called, so the other list keeps its stored value.
        await(c.changeRouted ? notifier.setRoutedApps(c.next) : notifier.setBypassedApps(c.next));
        EXPECT_EQ(notifier.state().enabled, c.expectedEnabled) << c.name;
        EXPECT_EQ(c.changeRouted ? notifier.state().routedApps : notifier.state().bypassedApps, c.next) << c.name;
        // The switch is read from the store as well, since turning it off only in memory would
        // bring it back at the next start. An absent key would give no value, which is not equal
        // to false.
        EXPECT_EQ(await(st.getBool(k("split-tunneling-enabled"))), std::optional<bool>(c.expectedEnabled)) << c.name;
    }
}

TEST_F(SplitTunnelingTest, CachesFollowTheListsAndAreWrittenOnlyWhenTheyShrink)
{
    await(storage.setStringList(k("split-tunneling-routed-apps"), {s("a.exe"), s("b.exe")}));
    await(storage.setStringList(k("split-tunneling-bypassed-apps"), {s("b.exe")}));
    await(storage.setString(k("split-tunneling-app-labels"), s(R"({"a.exe":"A","b.exe":"B"})")));
    auto notifier = loadedNotifier();
    await(notifier->setAppIcon(s("a.exe"), s("AAAA")));
    await(notifier->setAppIcon(s("b.exe"), s("BBBB")));
    // A second icon for the same app replaces the first and does not add an entry.
    await(notifier->setAppIcon(s("a.exe"), s("A2A2")));
    EXPECT_EQ(notifier->state().appIcons, (Map{{s("a.exe"), s("A2A2")}, {s("b.exe"), s("BBBB")}}));

    // Same names in another order: neither cache shrinks, so neither key is written.
    await(storage.setString(k("split-tunneling-app-icons"), s(R"({"marker":"x"})")));
    // The marker went into the store past the notifier, which still holds both icons in memory.
    // Had this change written the icon key, the marker would be gone.
    await(notifier->setRoutedApps({s("b.exe"), s("a.exe")}));
    EXPECT_EQ(await(storage.getString(k("split-tunneling-app-icons"))), std::optional<QString>(s(R"({"marker":"x"})")));

    // b.exe leaves the routed list but stays bypassed; a.exe leaves both and loses its icon and label.
    await(notifier->setRoutedApps({}));
    // Each cache now shrinks from two entries to one, so both keys are written. The stored icons
    // checked below no longer hold the marker.
    const Map expectedIcons{{s("b.exe"), s("BBBB")}};
    const Map expectedLabels{{s("b.exe"), s("B")}};
    EXPECT_EQ(notifier->state().appIcons, expectedIcons);
    EXPECT_EQ(notifier->state().appLabels, expectedLabels);
    EXPECT_EQ(stored().appIcons, expectedIcons);
    EXPECT_EQ(stored().appLabels, expectedLabels);
}

// The order under test is write first, then change the state. If the state changed first, a failed
// write would leave the screen showing something that is lost at the next start.
TEST_F(SplitTunnelingTest, FailedWriteLeavesTheStateAndReachesTheCaller)
{
    auto notifier = loadedNotifier();
    // Done while writes still work, so the failing setRoutedApps below has a list it could wrongly
    // empty.
    await(notifier->setRoutedApps({s("a.exe")}));
    // Attached after the successful change, so its count covers only the failing calls and has to
    // stay at zero.
    QSignalSpy spy(notifier.get(), &StateNotifierBase::stateChanged);
    storage.failWrites = true;
    // The setters must let the exception through and not only log it, because the caller has no
    // other sign here that the change was not kept.
    EXPECT_THROW(await(notifier->setEnabled(true)), StorageError);
    EXPECT_THROW(await(notifier->setMode(SplitTunnelingMode::bypassVpn)), StorageError);
    EXPECT_THROW(await(notifier->setRoutedApps({})), StorageError);
    EXPECT_THROW(await(notifier->setAppIcon(s("a.exe"), s("AAAA"))), StorageError);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(notifier->state().routedApps, QStringList{s("a.exe")});
    EXPECT_FALSE(notifier->state().enabled);
    EXPECT_TRUE(log().contains(s("[ERROR] [SplitTun] setEnabled failed"))) << log().toStdString();
}

TEST_F(SplitTunnelingTest, ModeAndSwitchSurviveARestartThroughTheContainer)
{
    {
        ProviderContainer container;
        // The folder is set before the notifier is first asked for, so the notifier works in the
        // test's folder.
        container.setDataDirectory(dir.path());
        SplitTunnelingNotifier &notifier = container.splitTunnelingProvider();
        await(notifier.loaded());
        await(notifier.setBypassedApps({s("c.exe")}));
        await(notifier.setMode(SplitTunnelingMode::bypassVpn));
        await(notifier.setEnabled(true));
        // Asking again must give the same object. Two notifiers over one store would each hold
        // their own state.
        EXPECT_EQ(&container.splitTunnelingProvider(), &notifier);
    }
    // The first container ended with the block above, so the values checked below have to come
    // from the files.
    ProviderContainer container;
    container.setDataDirectory(dir.path());
    await(container.splitTunnelingProvider().loaded());
    // A reference into the container's notifier, valid for as long as this second container lives.
    const SplitTunnelingState &st = container.splitTunnelingProvider().state();
    EXPECT_TRUE(st.enabled);
    EXPECT_EQ(st.mode, SplitTunnelingMode::bypassVpn);
    EXPECT_EQ(st.bypassedApps, QStringList{s("c.exe")});
}

TEST_F(SplitTunnelingTest, ConfigCarriesOnlyTheActiveList)
{
    SplitTunnelingState st;
    // Both lists are filled, so a configuration built from the wrong one would show in the
    // comparison.
    st.routedApps = {s("a.exe")};
    st.bypassedApps = {s("c.exe")};
    struct Case {
        bool enabled;
        SplitTunnelingMode mode;
        SplitTunnelingConfig expected;
    };
    // When switched off the result is off(), whatever the mode and lists hold. When switched on,
    // the second flag is true for routing through the VPN and false for bypassing it, and the list
    // belongs to that mode: a.exe for the first, c.exe for the second.
    const Case cases[] = {
        {false, SplitTunnelingMode::bypassVpn, SplitTunnelingConfig::off()},
        {true, SplitTunnelingMode::routeThroughVpn, {true, true, {s("a.exe")}}},
        {true, SplitTunnelingMode::bypassVpn, {true, false, {s("c.exe")}}},
    };
    // copyWith replaces only the fields named here and returns a new state, so both lists carry
    // over and st stays the same for each case.
    for (const Case &c : cases)
        EXPECT_EQ(st.copyWith({.enabled = c.enabled, .mode = c.mode}).toConfig(), c.expected)
            << toString(c.mode).toStdString();

    // Switched on with both lists empty: accepted, but the configuration does nothing.
    EXPECT_FALSE(SplitTunnelingState{}.copyWith({.enabled = true}).toConfig().isActive());
}

} // namespace
