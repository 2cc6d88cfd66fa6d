/*
 * Checks how traffic figures are written and how the usage page's view model turns the service's
 * answer into cards, a plan name and a status. The page is set up by handing the view model its
 * account, settings, links, dialogs and router, and that alone starts the first fetch; retry() and
 * a language change start further ones. A test signs in and scripts the service first, then opens
 * the page, waits for the fetched signal and reads the status. The signed-in state decides whether
 * a request is sent at all and what the footer action does.
 */
#include "account_fixture.h"

#include "screens/usage_stats/usage_stats_view_model.h"

#include <QSignalSpy>

namespace {

using Status = UsageStatsViewModel::Status;

// One amount in gigabytes, written once as an amount used and once as a limit.
struct FormatCase {
    double gigabytes;
    const char *used;
    const char *limit;
};

class UsageNumbers : public ::testing::TestWithParam<FormatCase>
{};

TEST_P(UsageNumbers, AreWrittenAsTheCardsShowThem)
{
    EXPECT_EQ(UsageStatsViewModel::formatUsed(GetParam().gigabytes), QString::fromUtf8(GetParam().used));
    EXPECT_EQ(UsageStatsViewModel::formatLimit(GetParam().gigabytes), QString::fromUtf8(GetParam().limit));
}

INSTANTIATE_TEST_SUITE_P(Table, UsageNumbers,
                         ::testing::Values(FormatCase{0, "0", "0GB"}, FormatCase{5.0, "5", "5GB"},
                                           FormatCase{2.34, "2.3", "2GB"}, FormatCase{9.96, "10", "10GB"},
                                           FormatCase{10.5, "11", "11GB"}, FormatCase{100, "100", "100GB"},
                                           FormatCase{1023.6, "1024", "1024GB"}, FormatCase{1024, "1024", "1TB"},
                                           FormatCase{1536, "1536", "1.5TB"}, FormatCase{2048, "2048", "2TB"}));

// 2 to the power of 30, as a double, so that 1536 * gib neither overflows an int nor loses
// precision.
const double gib = 1073741824.0;

// An answer with three entries of which two are usable. The first gives 5 * gib bytes and also a
// contradicting used_gb of 99, so a card showing 5 proves that the bytes were taken. The second is
// plain text and must be skipped. The third mixes gigabytes used with a limit in bytes and has no
// translations.
Json traffic()
{
    return {
        {"tariff", {{"translations", {{{"lang", "en"}, {"name", "Premium"}}, {{"lang", "ru"}, {"name", "Премиум"}}}}}},
        {"traffic_types",
         {{{"type_key", "vless"},
           {"used_bytes", 5 * gib},
           {"used_gb", 99},
           {"limit_gb", 100},
           {"translations", {{{"lang", "en"}, {"name", "VPN"}}, {{"lang", "ru"}, {"name", "ВПН"}}}}},
          "not an object",
          {{"type_key", "white"}, {"used_gb", 2.34}, {"limit_bytes", 1536 * gib}}}}};
}

class UsageStats : public AccountTest
{
protected:
    void TearDown() override
    {
        // The view model holds plain pointers to the account and the providers, so it has to go
        // before the base class takes those down.
        viewModel.reset();
        AccountTest::TearDown();
    }
    // Stores the answer under the test's token. A rule added for the same path is used ahead of
    // it.
    void serveTraffic(const Json &body) { service.patchState({{"tokens", {{token, {{"traffic", body}}}}}}); }
    // Has to finish before open(), which otherwise finds no token and ends in NeedsAuth.
    void signIn() { await(account().signIn(QString::fromStdString(token), QString::fromStdString(email))); }

    // Opens the page and waits for what it shows first.
    void open()
    {
        router.push(u"/usage-stats"_qs);
        viewModel = std::make_unique<UsageStatsViewModel>();
        // Made before the setters, because they set off the first fetch without a further call.
        QSignalSpy fetched(viewModel.get(), &UsageStatsViewModel::fetched);
        viewModel->setAccount(&account());
        viewModel->setSettings(&container->settingsProvider());
        viewModel->setLinks(&container->linksProvider());
        viewModel->setDialogs(&dialogs);
        viewModel->setRouter(&routerBridge);
        ASSERT_TRUE(waitFor([&] { return fetched.size() == 1; }));
    }

    std::unique_ptr<UsageStatsViewModel> viewModel;
};

TEST_F(UsageStats, ShowOneCardPerKindAndThePlan)
{
    signIn();
    serveTraffic(traffic());
    // The delay keeps the answer away long enough to see the Loading state. For the same reason
    // the page is set up by hand here: open() returns only once the fetch is over.
    service.addRule({{"path", "/api/tv/traffic"}, {"delay_ms", 200}, {"status", 200}, {"body", traffic()}});
    router.push(u"/usage-stats"_qs);
    viewModel = std::make_unique<UsageStatsViewModel>();
    QSignalSpy fetched(viewModel.get(), &UsageStatsViewModel::fetched);
    viewModel->setAccount(&account());
    viewModel->setSettings(&container->settingsProvider());
    viewModel->setLinks(&container->linksProvider());
    viewModel->setDialogs(&dialogs);
    viewModel->setRouter(&routerBridge);
    EXPECT_EQ(viewModel->status(), Status::Loading);
    EXPECT_EQ(viewModel->planName(), u"—"_qs);
    ASSERT_TRUE(waitFor([&] { return fetched.size() == 1; }));
    ASSERT_EQ(viewModel->status(), Status::Loaded);
    EXPECT_EQ(viewModel->planName(), u"Premium"_qs);
    const QList<UsageStat> stats = viewModel->statList();
    ASSERT_EQ(stats.size(), 2);
    // Bytes win over gigabytes; a kind without translations is named by its key.
    EXPECT_EQ(stats[0], (UsageStat{u"5"_qs, u"/ 100GB VPN"_qs, u"traffic bandwidth"_qs}));
    EXPECT_EQ(stats[1], (UsageStat{u"2.3"_qs, u"/ 1.5TB white"_qs, u"traffic bandwidth"_qs}));
    EXPECT_EQ(viewModel->stats().size(), 2);
    for (const Json &r : service.requests())
        if (r["path"] == "/api/tv/traffic") {
            EXPECT_EQ(r["headers"]["X-TV-Token"], token);
            EXPECT_FALSE(r["headers"].contains("X-App-Secret"));
        }

    // Signed in, the footer opens the account link in the browser; without a token it leads to the
    // sign-in page instead.
    viewModel->footerAction();
    ASSERT_EQ(linkOpener.opened.size(), 1);
    EXPECT_EQ(linkOpener.opened[0], QUrl(container->linksProvider().state().loginLk));
}

TEST_F(UsageStats, APlanWithoutANameShowsADash)
{
    signIn();
    // Text in place of the list of kinds gives no cards but still counts as Loaded. Text inside a
    // kind's used_bytes, in contrast, makes the fetch fail.
    serveTraffic({{"tariff", {{"translations", {{{"lang", "en"}, {"name", ""}}}}}}, {"traffic_types", "none"}});
    open();
    ASSERT_EQ(viewModel->status(), Status::Loaded);
    EXPECT_EQ(viewModel->planName(), u"—"_qs);
    EXPECT_TRUE(viewModel->statList().isEmpty());
}

TEST_F(UsageStats, WithoutATokenNothingIsAskedAndSignInIsOffered)
{
    open();
    EXPECT_EQ(viewModel->status(), Status::NeedsAuth);
    EXPECT_EQ(requestsTo("/api/tv/traffic"), 0);
    EXPECT_TRUE(dialogService.alerts.isEmpty());
    viewModel->footerAction();
    EXPECT_EQ(router.location(), u"/auth"_qs);
}

TEST_F(UsageStats, ATokenTheServiceRefusesSignsOutWithANotice)
{
    signIn();
    service.addRule({{"path", "/api/tv/traffic"}, {"status", 401}});
    // Answers the notice in advance; this tap is what leads to the sign-in page.
    dialogService.queuedTaps = {u"sign in"_qs};
    open();
    EXPECT_EQ(viewModel->status(), Status::NeedsAuth);
    EXPECT_FALSE(account().state().signedIn);
    EXPECT_TRUE(account().state().expired);
    // Navigation follows the tap on the notice and may come after fetched, so it is waited for.
    ASSERT_TRUE(waitFor([&] { return router.location() == u"/auth"_qs; }));
    EXPECT_EQ(alertTitles(), QStringList{u"Signed out"_qs});
    EXPECT_EQ(await(account().token()), std::nullopt);
}

// The stored sign-in no longer opens (its key file lost or replaced): the user is told so, not left to
// find themselves signed out.
TEST_F(UsageStats, ASignInThatNoLongerOpensIsToldWithItsReason)
{
    signIn();
    ASSERT_TRUE(QFile::remove(storeDir() + u"/account.key"_qs));
    // Builds the container anew over the same store, as a restart would. This has to happen before
    // open(), since the view model keeps pointers into the container.
    makeContainer();
    await(account().loaded());
    EXPECT_TRUE(account().state().unreadable);
    EXPECT_FALSE(account().state().signedIn);
    open();
    EXPECT_EQ(viewModel->status(), Status::NeedsAuth);
    EXPECT_EQ(requestsTo("/api/tv/traffic"), 0);
    ASSERT_TRUE(waitFor([&] { return !dialogService.alerts.isEmpty(); }));
    EXPECT_EQ(alertTitles(), QStringList{u"Signed out"_qs});
    EXPECT_TRUE(lastAlertMessage().contains(u"account.key"_qs)) << lastAlertMessage().toStdString();
}

struct FailCase {
    const char *name;
    Json rule; // null: the service cannot be reached
};

class UsageStatsFailure : public UsageStats, public ::testing::WithParamInterface<FailCase>
{};

// A failure leaves the account signed in, unlike a 401, and retry() must recover once the service
// answers properly again.
TEST_P(UsageStatsFailure, OffersToTryAgain)
{
    signIn();
    serveTraffic(traffic());
    // A null rule stands for an unreachable service, so the listener is closed instead of an
    // answer being scripted.
    if (GetParam().rule.is_null())
        service.setListener(u"http"_qs, host, false);
    else
        service.addRule(GetParam().rule);
    open();
    EXPECT_EQ(viewModel->status(), Status::Failed);
    EXPECT_EQ(viewModel->planName(), u"—"_qs);
    EXPECT_TRUE(account().state().signedIn);

    service.setListener(u"http"_qs, host, true);
    // The rules have no limit on their uses, so without this the retry would meet the same
    // failure.
    service.clearRules();
    // A new spy, so that the fetch made by open() is not counted.
    QSignalSpy fetched(viewModel.get(), &UsageStatsViewModel::fetched);
    viewModel->retry();
    ASSERT_TRUE(waitFor([&] { return fetched.size() == 1; }));
    EXPECT_EQ(viewModel->status(), Status::Loaded);
}

INSTANTIATE_TEST_SUITE_P(Table, UsageStatsFailure,
                         ::testing::Values(FailCase{"ServerError", {{"path", "/api/tv/traffic"}, {"status", 500}}},
                                           FailCase{"NotAnObject",
                                                    {{"path", "/api/tv/traffic"}, {"status", 200}, {"body", "[]"}}},
                                           FailCase{"UsedIsText",
                                                    {{"path", "/api/tv/traffic"},
                                                     {"status", 200},
                                                     {"body", {{"traffic_types", {{{"used_bytes", "5"}}}}}}}},
                                           FailCase{"Unreachable", nullptr}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(UsageStats, ALanguageChangeFetchesAgainAndDropsTheAnswerItOvertook)
{
    signIn();
    serveTraffic(traffic());
    await(container->settingsProvider().setLocale(u"en"_qs));
    open();
    ASSERT_EQ(viewModel->statList().value(0).subtitle, u"/ 100GB VPN"_qs);

    // The English answer is slow; the language changes while it is on its way.
    service.addRule(
        {{"path", "/api/tv/traffic"}, {"delay_ms", 400}, {"status", 200}, {"body", traffic()}, {"times", 1}});
    viewModel->retry();
    QSignalSpy fetched(viewModel.get(), &UsageStatsViewModel::fetched);
    await(container->settingsProvider().setLocale(u"ru"_qs));
    ASSERT_TRUE(waitFor([&] { return fetched.size() >= 1; }));
    QTest::qWait(600); // the overtaken answer arrives meanwhile and changes nothing
    // Only the newer fetch reports; a second signal would mean that the overtaken answer was
    // processed too.
    EXPECT_EQ(fetched.size(), 1);
    EXPECT_EQ(viewModel->planName(), u"Премиум"_qs);
    EXPECT_EQ(viewModel->statList().value(0).subtitle, u"/ 100GB ВПН"_qs);
    // One request from open(), one from retry() and one from the language change.
    EXPECT_EQ(requestsTo("/api/tv/traffic"), 3);
}

} // namespace
