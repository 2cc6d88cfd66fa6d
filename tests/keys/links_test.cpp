/*
 * Drives the links notifier and the container's allowed-domains provider against a devkit service
 * on loopback addresses, and judges them by the resulting state, the log records and the requests
 * the service saw. Where the answer matters, a test shapes the service first with rules, patched
 * state or closed listeners, because a notifier starts its first refresh as soon as it is created.
 * The refreshFinished signal then marks the moment when state and log can be compared with what
 * was expected. The domain tests read a provider through a coroutine instead, and the number and
 * address of the requests show what was kept and which settings were used.
 */
#include "data/datasources/remote/api_client.h"
#include "presentation/providers/di/providers.h"
#include "presentation/providers/links/links_provider.h"

#include "keys_test_support.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

class LinksTest : public ServiceTest
{
protected:
    // A notifier whose first refresh (started at creation) has finished.
    std::unique_ptr<LinksNotifier> created(LinksNotifier::Timing timing = {1h, 2000ms})
    {
        // The refresh starts at construction but can finish only once the event loop runs, which
        // first happens in spy.wait(), so a spy connected afterwards still catches the signal.
        // ASSERT needs a function that returns void, hence EXPECT: after a time-out the caller
        // still gets the notifier.
        auto links = std::make_unique<LinksNotifier>(*api, timing);
        QSignalSpy spy(links.get(), &LinksNotifier::refreshFinished);
        EXPECT_TRUE(spy.wait(5000));
        return links;
    }

    void SetUp() override
    {
        // The base set-up fills `settings` with the service's URLs and secret, so the client has
        // to be built after it.
        ServiceTest::SetUp();
        api.emplace(settings, ApiClient::Timing{1000ms, 300ms, 3000ms, 20ms});
    }

    // Empty until SetUp() has settings to build it from; a test can emplace it again after
    // changing them.
    std::optional<ApiClient> api;
};

TEST_F(LinksTest, PartialAnswerChangesOnlyTheLinksItNames)
{
    // The null faq_link counts as left out, so supportLink alone may differ from the defaults.
    service.addRule(
        {{"path", "/api/app_links"}, {"body", {{"support_link", "https://help.example/chat"}, {"faq_link", nullptr}}}});
    const auto links = created();
    AppLinks expected = AppLinks::defaults(settings);
    expected.supportLink = QStringLiteral("https://help.example/chat");
    EXPECT_EQ(links->state(), expected);
    EXPECT_EQ(logged(QStringLiteral("[Links]")), QStringList{QStringLiteral("[INFO] [Links] Links updated from API")});
    const Json requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"], "GET");
    EXPECT_EQ(requests[0]["headers"]["X-App-Secret"], service.secret().toStdString());
    EXPECT_EQ(requests[0]["headers"]["Content-Type"], "application/json");
}

TEST_F(LinksTest, FullAnswerFromTheServiceReplacesEveryLink)
{
    // Patching the state, rather than adding a rule, leaves it to the devkit to build the answer.
    // The values all differ, so two links swapped on the way would show.
    service.patchState({{"links",
                         {{"bot_link", "b"},
                          {"email", "e"},
                          {"support_link", "s"},
                          {"site_link", "w"},
                          {"login_lk", "l"},
                          {"tgk_link", "t"},
                          {"privacy_policy", "p"},
                          {"conditions", "c"},
                          {"faq_link", "f"},
                          {"buy_link", ""}}}});
    const auto links = created();
    // The values go in by position and must follow the member order of AppLinks. The last one
    // stands for the served "": an empty text is a value that replaces the default, and Qt
    // compares a null QString equal to an empty one.
    const AppLinks expected{
        QStringLiteral("b"), QStringLiteral("e"), QStringLiteral("s"), QStringLiteral("w"), QStringLiteral("l"),
        QStringLiteral("t"), QStringLiteral("p"), QStringLiteral("c"), QStringLiteral("f"), QString()};
    EXPECT_EQ(links->state(), expected);
}

TEST_F(LinksTest, AnswersThatChangeNothing)
{
    struct Case {
        const char *name;
        Json rule;
        QString record;
    };
    // The first entry pairs a valid support_link with a numeric buy_link; the state must still
    // equal the defaults, so one bad member voids the whole answer. The 204 is logged as a
    // warning, the other four as errors.
    const std::vector<Case> cases = {
        {"non-text link",
         {{"body", {{"support_link", "https://x"}, {"buy_link", 5}}}},
         QStringLiteral("[ERROR] [Links] Links fetch failed: buy_link: expected a text, got number")},
        {"error status",
         {{"status", 500}, {"body", {{"detail", "x"}}}},
         QStringLiteral("[ERROR] [Links] Links fetch failed: HttpException [HttpErrorKind.badResponse]: "
                        "The request returned an invalid status code of 500")},
        {"no content", {{"status", 204}}, QStringLiteral("[WARN] [Links] Failed to fetch links: status 204")},
        {"not an object",
         {{"body", {"https://x"}}},
         QStringLiteral("[ERROR] [Links] Links fetch failed: the links answer is not an object but array")},
        {"secret refused",
         {{"status", 403}},
         QStringLiteral("[ERROR] [Links] Links fetch failed: HttpException [HttpErrorKind.badResponse]: "
                        "The request returned an invalid status code of 403")},
    };
    for (const Case &c : cases) {
        service.clearRules();
        Json rule = c.rule;
        rule["path"] = "/api/app_links";
        service.addRule(rule);
        // The log runs on through all the cases, so the new record is found by comparing the count
        // before and after.
        const QStringList before = logged(QStringLiteral("[Links]"));
        const auto links = created();
        EXPECT_EQ(links->state(), AppLinks::defaults(settings)) << c.name;
        const QStringList after = logged(QStringLiteral("[Links]"));
        ASSERT_EQ(after.size(), before.size() + 1) << c.name;
        EXPECT_EQ(after.last(), c.record) << c.name;
    }
}

TEST_F(LinksTest, TwoTransientFailuresThenAnAnswer)
{
    // The client has no receive time-out of its own (a slow answer runs into the attempt limit, which
    // is not transient), so the transient failures here are refused connections.
    service.setListener(QStringLiteral("http"), a2, false);
    // Only the last timing differs from the fixture's client, 400ms instead of 20ms. It spaces the
    // attempts out so that the 600 ms timer below fires after the second refusal and before the
    // third attempt.
    ApiClient patient(settings, ApiClient::Timing{1000ms, 300ms, 3000ms, 400ms});
    auto links = std::make_unique<LinksNotifier>(patient, LinksNotifier::Timing{1h, 2000ms});
    QSignalSpy spy(links.get(), &LinksNotifier::refreshFinished);
    // Bring the address back while the client waits before its third attempt.
    QTimer::singleShot(600, [&] { service.setListener(QStringLiteral("http"), a2, true); });
    ASSERT_TRUE(spy.wait(5000));
    // Three attempts are still one refresh, so the signal comes once, after the last of them.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(links->state().botLink, AppLinks::defaults(settings).botLink); // the devkit's default links
    EXPECT_EQ(logged(QStringLiteral("[Links]")), QStringList{QStringLiteral("[INFO] [Links] Links updated from API")});
    EXPECT_EQ(service.requests().size(), 1u); // the two refused attempts never reached the service
}

TEST_F(LinksTest, ThirdTransientFailureEndsTheRefresh)
{
    // The links request goes to adminApiUrl, which is on a2, so closing that one listener is
    // enough to have every attempt refused.
    service.setListener(QStringLiteral("http"), a2, false);
    const auto links = created();
    const QStringList records = logged(QStringLiteral("[Links]"));
    // One record for the whole refresh: an attempt that is going to be repeated leaves no [Links]
    // line.
    ASSERT_EQ(records.size(), 1);
    EXPECT_TRUE(records[0].startsWith(
        QStringLiteral("[ERROR] [Links] Links fetch failed: HttpException [HttpErrorKind.connectionError]")));
    EXPECT_EQ(links->state(), AppLinks::defaults(settings));
}

TEST_F(LinksTest, AttemptLimitEndsASlowRefreshWithoutRetry)
{
    // The answer takes 800 ms against an attempt limit of 200 ms. Had it been accepted, botLink
    // would read "late" and differ from the defaults.
    service.addRule({{"path", "/api/app_links"}, {"delay_ms", 800}, {"body", {{"bot_link", "late"}}}});
    const auto links = created({1h, 200ms});
    EXPECT_EQ(links->state(), AppLinks::defaults(settings));
    const QStringList records = logged(QStringLiteral("[Links]"));
    ASSERT_EQ(records.size(), 1);
    EXPECT_TRUE(records[0].startsWith(QStringLiteral("[ERROR] [Links] Links fetch failed: TimeoutException")));
}

TEST_F(LinksTest, RefreshRepeatsOnItsPeriod)
{
    auto links = std::make_unique<LinksNotifier>(*api, LinksNotifier::Timing{150ms, 2000ms});
    QSignalSpy spy(links.get(), &LinksNotifier::refreshFinished);
    // wait() returns true on a signal and false after 3 s without one, so the loop ends at the
    // third refresh or at the first stall, and the check after it tells the two apart.
    while (spy.count() < 3 && spy.wait(3000)) {
    }
    EXPECT_GE(spy.count(), 3);
    links->dispose();
    // At most the refresh already on its way finishes; a tick after dispose() would start another.
    const int seen = int(service.requests().size());
    // The first wait absorbs the refresh that may still be running and returns early if it
    // finishes. The second must then time out: 400 ms is more than two periods of 150 ms, so a
    // live timer would show itself.
    spy.clear();
    spy.wait(400);
    EXPECT_FALSE(spy.wait(400)) << "a refresh started after dispose()";
    // `seen` may have been read before the request of a running refresh reached the service, hence
    // the allowance of one.
    EXPECT_LE(int(service.requests().size()), seen + 1);
}

TEST_F(LinksTest, ProductionAndDevelopmentPeriods)
{
    // No timing is passed, so the notifier takes its period from the environment. The first period
    // is read before the environment is switched.
    LinksNotifier production(*api);
    EXPECT_EQ(production.period(), 900s);
    AppConfig::setEnvironment(AppEnvironment::development);
    settings.devAdminApiUrl = settings.adminApiUrl;
    api.emplace(settings, ApiClient::Timing{1000ms, 300ms, 3000ms, 20ms});
    LinksNotifier development(*api);
    EXPECT_EQ(development.period(), 30s);
}

TEST(AppLinksTest, CopyWithMapTakesTextsKeepsAbsentAndNullAndFailsWhole)
{
    const AppLinks base = AppLinks::defaults(ProgramSettings::load(QString()));
    // The three members are three different cases: a text replaces, a null keeps the base value,
    // and an unknown name is ignored even though its value is no text.
    const auto partial = base.copyWithMap({{"site_link", "https://site"}, {"email", nullptr}, {"unknown", 3}});
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->siteLink, QStringLiteral("https://site"));
    EXPECT_EQ(partial->email, base.email);
    const auto empty = base.copyWithMap({{"login_lk", ""}});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->loginLk, QString());
    // The valid site_link does not rescue the map: one known member of the wrong type gives no
    // result at all, and neither does a list in place of an object.
    EXPECT_FALSE(base.copyWithMap({{"site_link", "https://site"}, {"conditions", true}}));
    EXPECT_FALSE(base.copyWithMap(Json::array()));
}

// Needs no client of its own, since the ProviderContainer in each test makes one.
class AllowedDomainsTest : public ServiceTest
{};

TEST_F(AllowedDomainsTest, FetchedOnceEvenWhenReadTwiceAtOnce)
{
    // The 200 ms delay keeps the first fetch under way while the second reader arrives.
    service.addRule(
        {{"path", "/api/get_allowed_domain/"}, {"delay_ms", 200}, {"body", {{"domains", {"a.example", "b.example"}}}}});
    ProviderContainer container;
    QStringList first, second;
    // These lambdas are named because a coroutine reads its captures from the closure object,
    // which must outlive it; a temporary closure would be gone after the first suspension.
    auto readFirst = [&]() -> QCoro::Task<> { first = co_await container.allowedDomainsProvider(); };
    auto readSecond = [&]() -> QCoro::Task<> { second = co_await container.allowedDomainsProvider(); };
    auto both = [&]() -> QCoro::Task<> {
        // A QCoro::Task starts running when it is called, so both reads are under way before
        // either is awaited. Awaiting the first call directly would make the reads sequential.
        auto t1 = readFirst();
        auto t2 = readSecond();
        co_await t1;
        co_await t2;
    };
    await(both());
    const QStringList expected{QStringLiteral("a.example"), QStringLiteral("b.example")};
    EXPECT_EQ(first, expected);
    EXPECT_EQ(second, expected);
    // A read after the fetch has finished gets the kept list, so the service still counts one
    // request.
    EXPECT_EQ(await(container.allowedDomainsProvider()), expected);
    EXPECT_EQ(hits("/api/get_allowed_domain/").size(), 1);
}

// The API client the container makes uses the container's settings, not the process-wide ones: those
// point at another address with a wrong secret here, so only the override can reach the answer.
TEST_F(AllowedDomainsTest, TheClientUsesTheSettingsOverriddenInTheContainer)
{
    ProgramSettings global = settings;
    global.apiDomains = {service.httpUrl(a2, QStringLiteral("/api/"))};
    global.appSecret = QStringLiteral("not-the-service-secret");
    ProgramSettings::setInstance(global);
    // The rule names no address, so it is the address reported by hits() that shows whose settings
    // the client used.
    service.addRule({{"path", "/api/get_allowed_domain/"}, {"body", {{"domains", {"a.example"}}}}});

    ProviderContainer container;
    container.overrideWith<ProgramSettings>([this](ProviderContainer &) {
        auto s = std::make_unique<ProgramSettings>(settings);
        s->apiDomains = {service.httpUrl(a3, QStringLiteral("/api/"))};
        return s;
    });
    EXPECT_EQ(await(container.allowedDomainsProvider()), QStringList{QStringLiteral("a.example")});
    EXPECT_EQ(hits("/api/get_allowed_domain/"), QStringList{QStringLiteral("http://127.0.0.3")});
    const Json requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["headers"]["X-App-Secret"], service.secret().toStdString());
}

// A failed fetch (no address reached, an error status) is not kept as "no domains": its readers get
// an empty list and the next reader asks again.
TEST_F(AllowedDomainsTest, FailedFetchIsTriedAgainByTheNextReader)
{
    // All three addresses in apiDomains are closed, so there is none left to fall back on.
    for (const QString &a : {a2, a3, a4})
        service.setListener(QStringLiteral("http"), a, false);
    ProviderContainer container;
    EXPECT_EQ(await(container.allowedDomainsProvider()), QStringList());
    for (const QString &a : {a2, a3, a4})
        service.setListener(QStringLiteral("http"), a, true);
    // The rule serves a single request; after that the devkit's own domain list comes through.
    service.addRule({{"path", "/api/get_allowed_domain/"}, {"times", 1}, {"status", 500}});
    EXPECT_EQ(await(container.allowedDomainsProvider()), QStringList());
    const QStringList served{QStringLiteral("sub.kelvo.app"), QStringLiteral("kelvo.app")};
    EXPECT_EQ(await(container.allowedDomainsProvider()), served);
    EXPECT_EQ(await(container.allowedDomainsProvider()), served);
    // Four reads leave two requests: the refused one never arrived, the 500 and the first good
    // answer count, and the last read is served from the kept list.
    EXPECT_EQ(hits("/api/get_allowed_domain/").size(), 2);
}

} // namespace
