/*
 * Checks what AppVersionNotifier concludes from the version service's answers: whether the running
 * version is forbidden, whether an update is offered and whether a beta can go back to stable.
 * Most tests feed it scripted answers and settings kept in memory, so they control what arrives
 * and when. The settings must be loaded before the notifier is built, because building it starts
 * the first check. Later tests cover the check interval, the parsing of one version entry and a
 * full round through the real client and a local service.
 */
#include "presentation/providers/version/app_version_provider.h"

#include "app/windows_startup_gate.h"
#include "data/datasources/remote/api_client.h"
#include "domain/repositories/settings_repository.h"
#include "keys_test_support.h"
#include "presentation/providers/settings/settings_provider.h"
#include "version_fixture.h"

#include <QSignalSpy>
#include <QTest>

#include <QCoro/QCoroSignal>

#include <deque>

using namespace std::chrono_literals;

namespace {

// Settings kept in memory.
class MemorySettings : public SettingsRepository
{
public:
    // Tests fill this before a SettingsNotifier loads it. The save methods drop their argument, so
    // a changed setting lives in the notifier and is gone with it.
    AppSettings stored;
    QCoro::Task<AppSettings> loadSettings() override { co_return stored; }
    QCoro::Task<> saveLocale(QString) override { co_return; }
    QCoro::Task<> saveSortType(VlessSortType) override { co_return; }
    QCoro::Task<> saveConnectMode(ConnectMode) override { co_return; }
    QCoro::Task<> saveReceiveBetaUpdates(bool) override { co_return; }
    QCoro::Task<> saveAutoReconnect(bool) override { co_return; }
    QCoro::Task<> saveKillSwitch(bool) override { co_return; }
};

class VersionTest : public ::testing::Test
{
protected:
    void SetUp() override { QCoreApplication::processEvents(); }

    // Null stands for no answer (the client's check gives objects or nothing).
    static std::optional<Json> given(const Json &answer)
    {
        return answer.is_null() ? std::nullopt : std::optional<Json>(answer);
    }

    // A notifier over the scripted API whose first check answers `first`.
    void start(const Json &first, bool beta = false, QString locale = QStringLiteral("ru"))
    {
        // Set before the SettingsNotifier is built, since it takes its values from loadSettings().
        repo.stored.receiveBetaUpdates = beta;
        repo.stored.locale = locale;
        settings = std::make_unique<SettingsNotifier>(repo);
        await(settings->loaded());
        // Queued before the notifier exists, because its constructor starts a check. With an empty
        // queue that check would get no answer.
        api.answers.push_back(given(first));
        // With an interval of one hour no timed check falls into a test, so checks come from the
        // constructor or from the test's own calls.
        notifier = std::make_unique<AppVersionNotifier>(api, *settings, 1h);
        waitForCheck();
    }
    void waitForCheck()
    {
        // A failed ASSERT leaves only this helper, not the test that called it, so the test goes
        // on after the failure is recorded.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !notifier->checking(); }, 3000));
    }
    // One more check with `answer`.
    void answer(const Json &next)
    {
        api.answers.push_back(given(next));
        await(notifier->check());
    }

    // Members are destroyed in reverse order: the notifier goes before the settings and the API it
    // was built on, and the settings before the repository. Reordering these lines would break
    // that.
    MemorySettings repo;
    ScriptedVersionApi api;
    std::unique_ptr<SettingsNotifier> settings;
    std::unique_ptr<AppVersionNotifier> notifier;
};

TEST_F(VersionTest, TheThreeFactsFollowTheirTruthTables)
{
    struct Case {
        const char *name;
        Json answer;
        bool betaSetting;
        bool forbidden, optional, reverse;
    };
    const Json none = Json::array();
    // The three results are listed as forbidden, optional, reverse. A forbidden version counts
    // only when the new version has an address, so the user is never blocked without a way out. A
    // beta is offered only if the setting is on and the running version has hasBeta: with both the
    // result is optional = true, and with hasBeta false in the next row it is not. Going back
    // needs a running beta and an old version with an address.
    const Case cases[] = {
        {"forbidden with an address",
         {{"current_version", entry(true, false, false, true)}, {"new_version", entry(true, false, false, false)}},
         false,
         true,
         true,
         false},
        {"forbidden without an address",
         {{"current_version", entry(true, false, false, true)},
          {"new_version", entry(true, false, false, false, none)}},
         false,
         false,
         false,
         false},
        {"forbidden without a new version",
         {{"current_version", entry(true, false, false, true)}, {"new_version", nullptr}},
         false,
         false,
         false,
         false},
        {"stable offered to everyone",
         {{"current_version", entry(true, false, false, false)}, {"new_version", entry(true, false, false, false)}},
         false,
         false,
         true,
         false},
        {"beta not asked for",
         {{"current_version", entry(true, false, true, false)}, {"new_version", entry(false, true, false, false)}},
         false,
         false,
         false,
         false},
        {"beta asked for",
         {{"current_version", entry(true, false, true, false)}, {"new_version", entry(false, true, false, false)}},
         true,
         false,
         true,
         false},
        {"beta asked for, running version has none",
         {{"current_version", entry(true, false, false, false)}, {"new_version", entry(false, true, false, false)}},
         true,
         false,
         false,
         false},
        {"beta asked for, no address",
         {{"current_version", entry(true, false, true, false)},
          {"new_version", entry(false, true, false, false, none)}},
         true,
         false,
         false,
         false},
        {"running beta with a stable to go back to",
         {{"current_version", entry(false, true, false, false)}, {"old_version", entry(true, false, false, false)}},
         false,
         false,
         false,
         true},
        {"running beta, no old version",
         {{"current_version", entry(false, true, false, false)}, {"old_version", nullptr}},
         false,
         false,
         false,
         false},
        {"running beta, old version without address",
         {{"current_version", entry(false, true, false, false)},
          {"old_version", entry(true, false, false, false, none)}},
         false,
         false,
         false,
         false},
        {"running stable with an old version",
         {{"current_version", entry(true, false, false, false)}, {"old_version", entry(true, false, false, false)}},
         false,
         false,
         false,
         false},
        {"no running version",
         {{"new_version", entry(true, false, false, false)}, {"old_version", entry(true, false, false, false)}},
         false,
         false,
         false,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The old notifier must go before the old settings. start() replaces the settings first,
        // which would otherwise leave the earlier notifier with a reference to a destroyed object
        // for a while.
        notifier.reset();
        settings.reset();
        start(c.answer, c.betaSetting);
        EXPECT_EQ(notifier->isForbiddenVersion(), c.forbidden);
        EXPECT_EQ(notifier->hasOptionalUpdate(), c.optional);
        EXPECT_EQ(notifier->hasReverseToStable(), c.reverse);
    }
}

TEST_F(VersionTest, AddressesComeFromTheFirstEntryOfEachList)
{
    // Each list has two addresses, so taking the last one, or mixing up the new and the old
    // version, would show.
    start(Json{{"current_version", entry(false, true, false, false)},
               {"new_version", entry(true, false, false, false, {"https://a/1.exe", "https://a/2.exe"})},
               {"old_version", entry(true, false, false, false, {"https://old/1.exe", "https://old/2.exe"})}});
    EXPECT_EQ(notifier->downloadUrl(), std::optional<QString>(QStringLiteral("https://a/1.exe")));
    EXPECT_EQ(notifier->stableDownloadUrl(), QStringLiteral("https://old/1.exe"));
    // QML reads the same through the holder's properties.
    EXPECT_EQ(notifier->property("stableDownloadUrl").toString(), QStringLiteral("https://old/1.exe"));
    EXPECT_TRUE(notifier->property("hasReverseToStable").toBool());
}

TEST_F(VersionTest, AnswersThatSayNothingUsableKeepTheEarlierVersions)
{
    const Json blocked{{"current_version", entry(true, false, false, true)},
                       {"new_version", entry(true, false, false, false)}};
    // Starts from a blocked state on purpose: if an unusable answer cleared the versions, a failed
    // check would lift the block.
    start(blocked);
    ASSERT_TRUE(notifier->isForbiddenVersion());
    const AppVersionState before = notifier->state();

    answer(nullptr);                                                      // no answer at all
    answer(Json{{"current_version", nullptr}, {"new_version", nullptr}}); // nulls
    answer(Json{{"new_version", {{"version", "2.2"}}}});                  // malformed object
    // The address list holds the number 1. One bad element makes the whole entry unusable, and the
    // earlier versions stay.
    answer(Json{{"new_version", entry(true, false, false, false, {1})}}); // an address that is not a text
    EXPECT_EQ(notifier->state(), before);
    EXPECT_TRUE(notifier->isForbiddenVersion());
}

TEST_F(VersionTest, AnEntryThatIsNeitherObjectNorNullEndsTheCheckQuietly)
{
    start(Json{{"current_version", entry(true, false, false, false)}});
    const AppVersionState before = notifier->state();
    QSignalSpy changes(notifier.get(), &StateNotifierBase::stateChanged);
    // The new_version here is well formed and would offer an update. It must not be taken, because
    // the text in current_version spoils the whole answer.
    answer(Json{{"current_version", "2.0.3"}, {"new_version", entry(true, false, false, false)}});
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(notifier->state(), before);
    // The holder goes on checking.
    answer(Json{{"new_version", entry(true, false, false, false)}});
    // This answer had no current_version, and without one no update is offered. The result
    // therefore also shows that the running version from the first answer was kept.
    EXPECT_TRUE(notifier->hasOptionalUpdate());
}

TEST_F(VersionTest, TheBlockLiftsOnALaterAnswerAndTheGateSeesEachChange)
{
    start(
        Json{{"current_version", entry(true, false, false, true)}, {"new_version", entry(true, false, false, false)}});
    ASSERT_TRUE(notifier->isForbiddenVersion());
    // Created after the first answer, so it counts only the change made by the second one.
    QSignalSpy changes(notifier.get(), &StateNotifierBase::stateChanged);
    answer(Json{{"current_version", entry(true, false, false, false)}});
    EXPECT_FALSE(notifier->isForbiddenVersion());
    EXPECT_EQ(changes.count(), 1);
    EXPECT_FALSE(notifier->property("isForbiddenVersion").toBool());
}

TEST_F(VersionTest, ATickWhileACheckWaitsIsSkippedSoASlowAnswerCannotOverwriteANewerOne)
{
    start(Json{{"current_version", entry(true, false, false, false)}});
    api.holdNext = true;
    api.answers.push_back(
        Json{{"current_version", entry(true, false, false, true)}, {"new_version", entry(true, false, false, false)}});
    // The task is not awaited, because it cannot finish before the release below. The call
    // suspends inside the scripted API with the queued answer not yet taken.
    notifier->check(); // waits in the service
    ASSERT_TRUE(notifier->checking());
    // The language is recorded before the call is held, so this count already includes the waiting
    // check.
    const int asked = int(api.langs.size());
    // Returns without asking the API. holdNext is already false, so a second request would not
    // wait: it would add a language and take the answer meant for the held check.
    await(notifier->check()); // a second tick meanwhile
    EXPECT_EQ(api.langs.size(), asked);
    Q_EMIT api.release.go();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notifier->checking(); }, 3000));
    EXPECT_TRUE(notifier->isForbiddenVersion());
}

TEST_F(VersionTest, TheLanguageSentIsEnglishOnlyForTheEnglishLocale)
{
    // The comparison is exact: "EN" is sent as "ru", just like a locale the service is not asked
    // in, such as "de".
    for (const auto &[locale, sent] : {std::pair{"en", "en"}, {"ru", "ru"}, {"de", "ru"}, {"EN", "ru"}}) {
        notifier.reset();
        settings.reset();
        api.langs.clear();
        // No usable answer is needed, since the language is recorded when the request is made.
        start(nullptr, false, QString::fromLatin1(locale));
        ASSERT_EQ(api.langs.size(), 1);
        EXPECT_EQ(api.langs.constFirst(), QLatin1String(sent)) << locale;
    }
}

TEST_F(VersionTest, TheBetaChoiceIsAnnouncedToWatchers)
{
    start(
        Json{{"current_version", entry(true, false, true, false)}, {"new_version", entry(false, true, false, false)}});
    ASSERT_FALSE(notifier->hasOptionalUpdate());
    QSignalSpy changes(notifier.get(), &StateNotifierBase::stateChanged);
    // No answer is queued and no check is started. The notifier draws the new conclusion from the
    // versions it already has and tells its watchers once.
    await(settings->setReceiveBetaUpdates(true));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(notifier->hasOptionalUpdate());
}

TEST(VersionIntervalTest, ProductionChecksEveryFifteenMinutesDevelopmentEveryFifteenSeconds)
{
    AppConfig::setEnvironment(AppEnvironment::production);
    EXPECT_EQ(AppVersionNotifier::defaultInterval(), 900s);
    AppConfig::setEnvironment(AppEnvironment::development);
    EXPECT_EQ(AppVersionNotifier::defaultInterval(), 15s);
    // The environment is shared by the whole process, so production is put back for the tests that
    // follow.
    AppConfig::setEnvironment(AppEnvironment::production);
}

TEST(AppVersionTest, ReadsEveryKeyAndRefusesAnyMistypedOne)
{
    const Json good = entry(true, false, true, false, {"https://a/x.exe"});
    const std::optional<AppVersion> v = AppVersion::fromJson(good);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->version, QStringLiteral("2.1.0"));
    EXPECT_EQ(v->downloadUrls, QStringList{QStringLiteral("https://a/x.exe")});
    EXPECT_TRUE(v->isStable);
    EXPECT_TRUE(v->hasBeta);
    EXPECT_FALSE(v->userMessage);

    Json withMessage = good;
    withMessage["user_message"] = "hello";
    EXPECT_EQ(AppVersion::fromJson(withMessage)->userMessage, std::optional<QString>(QStringLiteral("hello")));

    // All nine keys are required. user_message is left out because it may be null, and its type is
    // checked separately below.
    for (const char *key : {"version", "os", "download_urls", "is_stable", "has_beta", "is_beta", "is_forbidden",
                            "is_undesired", "is_deprecated"}) {
        Json missing = good;
        missing.erase(key);
        EXPECT_FALSE(AppVersion::fromJson(missing)) << "missing " << key;
        Json mistyped = good;
        // The number 1 is neither text, list nor boolean in JSON, so one value is the wrong type
        // for each of the nine keys.
        mistyped[key] = 1;
        EXPECT_FALSE(AppVersion::fromJson(mistyped)) << "mistyped " << key;
    }
    Json badMessage = good;
    badMessage["user_message"] = 5;
    EXPECT_FALSE(AppVersion::fromJson(badMessage));
    EXPECT_FALSE(AppVersion::fromJson(Json::array()));
}

// The real service stand-in: the request names this system, and its answer's objects are read.
class VersionServiceTest : public ServiceTest
{};

TEST_F(VersionServiceTest, TheCheckNamesThisSystemAndReadsTheServicesObjects)
{
    service.patchState({{"version",
                         {{"current_version", entry(true, false, false, true)},
                          {"new_version", entry(true, false, false, false, {"https://u/WINDOWS_KelvoVPN_2.1.exe"})},
                          {"old_version", nullptr}}}});
    // Shorter timings than the 5000 ms wait below, so a service that does not answer ends the
    // check before the test gives up.
    ApiClient apiClient(settings, ApiClient::Timing{1000ms, 1000ms, 3000ms, 20ms});
    MemorySettings memory;
    SettingsNotifier userSettings(memory);
    await(userSettings.loaded());
    AppVersionNotifier version(apiClient, userSettings, 1h);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !version.checking(); }, 5000));
    EXPECT_TRUE(version.isForbiddenVersion());
    EXPECT_EQ(version.downloadUrl(), std::optional<QString>(QStringLiteral("https://u/WINDOWS_KelvoVPN_2.1.exe")));

    // Each match overwrites the one before, so the last version request is the one examined. If
    // none was sent, `sent` stays null and the comparisons below fail.
    Json sent;
    for (const Json &r : service.requests())
        if (r["path"] == "/api/app_version/check")
            sent = Json::parse(r["body"].get<std::string>());
#ifdef Q_OS_WIN
    EXPECT_EQ(sent["os"], "windows");
#else
    // The entries in the answer say "windows" on this system as well, so the forbidden result
    // above does not depend on their "os" matching the one sent.
    EXPECT_EQ(sent["os"], "linux");
#endif
    // MemorySettings holds default settings here, and their locale leads to "ru" by the rule that
    // anything but "en" does.
    EXPECT_EQ(sent["lang"], "ru");
    EXPECT_EQ(sent["version"], "2.0.3");
}

} // namespace
