/*
 * Runs the API client against a local service that plays several addresses, and checks what went
 * over the wire, what came back and what was logged. A test scripts the service with rules, closed
 * listeners or stored state, builds a client from the shared settings, awaits a call, then reads
 * the recorded requests and log lines. Requests and log lines accumulate within a test, so the
 * counts depend on the order of calls and on clearing in between. The cases cover address
 * switching, retries, redirects, answer parsing, masking in the log and destruction with calls
 * pending; the last test uses the HTTP client directly.
 */
#include "data/datasources/remote/api_client.h"

#include "keys_test_support.h"

#include <QTest>

#include <functional>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Short limits keep failures quick. The second value is the wait for an answer, the third limits a
// whole version check, and the fourth is the pause between attempts, so three timed-out attempts
// (about 3 × 300 + 2 × 20 = 940 ms) still fit into 3000 ms.
const ApiClient::Timing kFast{1000ms, 300ms, 3000ms, 20ms};

class ApiClientTest : public ServiceTest
{};

// A refused connection moves the client on to the next address within the same call, so the caller
// sees only the second address's answer. The index is kept in the client, which is why the later
// call does not try the first address again.
TEST_F(ApiClientTest, UnreachableFirstAddressSwitchesOnceAndLaterCallsStartAtTheSecond)
{
    service.setListener(QStringLiteral("http"), a2, false);
    service.addRule(
        {{"address", "127.0.0.3"}, {"path", "/api/get_allowed_domain/"}, {"body", {{"domains", {"second"}}}}});
    ApiClient api(settings, kFast);

    EXPECT_EQ(await(api.getAllowedDomains()), QStringList{QStringLiteral("second")});
    EXPECT_EQ(logged(QStringLiteral("Переключение на домен")),
              QStringList{QStringLiteral("[INFO] [API] Переключение на домен: ")
                          + service.httpUrl(a3, QStringLiteral("/api/"))});
    EXPECT_EQ(api.domainIndex(), 1);

    // Forgets the first call's requests, so the hits below show where the second call started. The
    // log is not cleared: its single switch record must still be the only one.
    service.clearRequests();
    EXPECT_EQ(await(api.getAllowedDomains()), QStringList{QStringLiteral("second")});
    EXPECT_EQ(hits("/api/get_allowed_domain/"), QStringList{QStringLiteral("http://127.0.0.3")});
    EXPECT_EQ(logged(QStringLiteral("Переключение на домен")).size(), 1);
}

// The search wraps around the list once. Starting at index 1 it goes to 2, 0 and back to 1,
// logging a switch each time, and then the last transport error is thrown.
TEST_F(ApiClientTest, AllAddressesUnreachableGivesTheLastErrorAndTheIndexEndsWhereTheCallBegan)
{
    service.setListener(QStringLiteral("http"), a2, false);
    ApiClient api(settings, kFast);
    // The first address is already closed while the others still answer, so this call settles the
    // client at index 1.
    await(api.getAllowedDomains()); // moves the client to the second address
    ASSERT_EQ(api.domainIndex(), 1);
    service.setListener(QStringLiteral("http"), a3, false);
    service.setListener(QStringLiteral("http"), a4, false);

    try {
        await(api.getQrConnect(QStringLiteral("q")));
        FAIL() << "expected a transport error";
    } catch (const HttpException &e) {
        EXPECT_EQ(e.kind(), HttpErrorKind::connectionError);
        // No server answered, so the exception must carry no response.
        EXPECT_FALSE(e.response());
    }
    EXPECT_EQ(api.domainIndex(), 1);
    const QStringList switches = logged(QStringLiteral("Переключение на домен"));
    ASSERT_EQ(switches.size(), 4); // one from the first call, three from the second
    EXPECT_TRUE(switches[1].endsWith(service.httpUrl(a4, QStringLiteral("/api/"))));
    EXPECT_TRUE(switches[2].endsWith(service.httpUrl(a2, QStringLiteral("/api/"))));
    EXPECT_TRUE(switches[3].endsWith(service.httpUrl(a3, QStringLiteral("/api/"))));

    // getAllowedDomains turns the same situation into an empty list and an ERROR record.
    EXPECT_EQ(await(api.getAllowedDomains()), QStringList());
    const QStringList errors = logged(QStringLiteral("getAllowedDomains failed: "));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(
        QStringLiteral("[ERROR] [API] getAllowedDomains failed: HttpException [HttpErrorKind.connectionError]")));
}

// Switching depends on whether an answer arrived, not on its status. The 500 is returned to the
// caller with its body, after one request to the first address and with the index unmoved.
TEST_F(ApiClientTest, ErrorStatusIsAnAnswerAndNeverSwitches)
{
    service.addRule({{"path", "/api/get_qr_connect/"}, {"status", 500}, {"body", {{"detail", "boom"}}}});
    ApiClient api(settings, kFast);
    const HttpResponse response = await(api.getQrConnect(QStringLiteral("abc")));
    EXPECT_EQ(response.statusCode, 500);
    EXPECT_EQ(response.json()->value("detail", ""), "boom");
    EXPECT_EQ(api.domainIndex(), 0);
    EXPECT_TRUE(logged(QStringLiteral("Переключение")).isEmpty());
    EXPECT_EQ(hits("/api/get_qr_connect/"), QStringList{QStringLiteral("http://127.0.0.2")});
}

// The base address ends with a slash and the call's path begins with one, so the raw target
// contains two. The test pins that form, although rules and hits in other tests match the path
// with a single slash.
TEST_F(ApiClientTest, QrCallsSendTheirBodiesInOrderWithBothHeadersAndTheDoubleSlashSeam)
{
    service.addRule({{"path_prefix", "/api/"}, {"status", 425}});
    ApiClient api(settings, kFast);
    EXPECT_EQ(await(api.newQrConnect(QStringLiteral("n1"))).statusCode, 425);
    EXPECT_EQ(await(api.getQrConnect(QStringLiteral("g1"))).statusCode, 425);
    EXPECT_EQ(await(api.setQrConnect(QStringLiteral("s1"), QStringLiteral("Мой ключ"), QStringLiteral("vless://k")))
                  .statusCode,
              425);

    const Json requests = service.requests();
    ASSERT_EQ(requests.size(), 3u);
    const std::string code = settings.qrSecretCode.toStdString();
    EXPECT_EQ(requests[0]["target"], "/api//new_qr_connect/");
    // Bodies are compared as serialized text, so field order and spacing count as well as the
    // values.
    EXPECT_EQ(requests[0]["body"], Json({{"qr_sec", "n1"}, {"secret_code", code}}).dump());
    EXPECT_EQ(requests[1]["target"], "/api//get_qr_connect/");
    EXPECT_EQ(
        requests[2]["body"],
        Json({{"qr_sec", "s1"}, {"secret_code", code}, {"key_name", "Мой ключ"}, {"key_value", "vless://k"}}).dump());
    for (const Json &r : requests) {
        EXPECT_EQ(r["method"], "POST");
        EXPECT_EQ(r["headers"]["Content-Type"], "application/json");
        EXPECT_EQ(r["headers"]["X-App-Secret"], service.secret().toStdString());
    }
}

// Every call family of the API client, redirected by the first address to another origin (127.0.0.4)
// and to a path of its own origin: the secret follows only the second.
TEST_F(ApiClientTest, TheSecretNeverFollowsARedirectToAnotherOrigin)
{
    using Call = std::function<QCoro::Task<>(ApiClient &)>;
    struct Case {
        const char *name;
        // Needed in the rule so that only the original path redirects; the repeated request goes
        // to /moved and gets the service's ordinary handling.
        std::string path; // as the service sees it on 127.0.0.2
        int status;
        // 307 and 308 keep the method, so a POST is repeated as a POST; the 301 and 302 cases
        // begin as GET and stay GET.
        std::string method; // of the repeated request
        // These lambdas are coroutines, and a capturing one reads its captures through the lambda
        // object. The list of cases must therefore outlive each awaited call.
        Call call;
    };
    const std::vector<Case> cases = {
        {"main API, allowed domains", "/api/get_allowed_domain/", 307, "POST",
         [](ApiClient &api) -> QCoro::Task<> { co_await api.getAllowedDomains(); }},
        {"main API, QR transfer", "/api/new_qr_connect/", 308, "POST",
         [](ApiClient &api) -> QCoro::Task<> {
             const QString code = QStringLiteral("q");
             co_await api.newQrConnect(code);
         }},
        {"admin API, version check", "/api/app_version/check", 307, "POST",
         [](ApiClient &api) -> QCoro::Task<> {
             const QString lang = QStringLiteral("en");
             co_await api.checkAppVersion(lang);
         }},
        {"admin API, service links", "/api/app_links", 302, "GET",
         [](ApiClient &api) -> QCoro::Task<> {
             // The answer after the redirect need not be a usable list of links. Only the two
             // recorded requests matter here, so a failure is swallowed.
             try {
                 co_await api.getAppLinks(2000ms);
             } catch (const HttpException &) {
             }
         }},
        {"subscription GET with the secret", "/sub/s1", 301, "GET",
         [this](ApiClient &api) -> QCoro::Task<> {
             try {
                 const QUrl url(service.httpUrl(a2, QStringLiteral("/sub/s1")));
                 // The flag asks for the application secret to be sent; without it the first
                 // request would carry none and the case would prove nothing.
                 co_await api.getUrl(url, true);
             } catch (const HttpException &) {
             }
         }},
    };
    ApiClient api(settings, kFast);
    for (const Case &c : cases) {
        // Runs each case twice: once to a foreign origin, where the header must be dropped, and
        // once to the client's own, where it must stay. The second run shows that the header is
        // not simply lost on every redirect.
        for (const QString &target : {a4, a2}) {
            const bool sameOrigin = target == a2;
            // Starts each run with no requests or rules from the one before, so exactly two
            // requests are expected: the original and its repetition.
            service.reset();
            service.addRule(
                {{"address", "127.0.0.2"},
                 {"path", c.path},
                 {"status", c.status},
                 {"times", 1},
                 {"headers", {{"Location", service.httpUrl(target, QStringLiteral("/moved")).toStdString()}}}});
            await(c.call(api));
            const Json requests = service.requests();
            ASSERT_EQ(requests.size(), 2u) << c.name;
            // The empty default turns a missing header into a failed comparison instead of a JSON
            // exception.
            EXPECT_EQ(requests[0]["headers"].value("X-App-Secret", ""), service.secret().toStdString()) << c.name;
            EXPECT_EQ(requests[1]["address"], target.toStdString()) << c.name;
            EXPECT_EQ(requests[1]["path"], "/moved") << c.name;
            EXPECT_EQ(requests[1]["method"], c.method) << c.name;
            // Tests for the header's presence rather than its value, so even an empty header sent
            // to a foreign origin fails.
            EXPECT_EQ(requests[1]["headers"].contains("X-App-Secret"), sameOrigin)
                << c.name << (sameOrigin ? ", same origin" : "");
        }
    }
}

// "domains" is read first, and a missing or null value falls through to "allowed_domains". Any
// other value settles it: a plain text there gives an empty list, even though the second key holds
// a usable one. Elements become texts, so the number 7 reads as "7".
TEST_F(ApiClientTest, AllowedDomainsReadEitherKeyAsTexts)
{
    struct Case {
        const char *name;
        int status;
        Json body;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"allowed_domains with a number",
         200,
         {{"allowed_domains", {"a.example", 7}}},
         {QStringLiteral("a.example"), QStringLiteral("7")}},
        {"domains null falls back",
         200,
         {{"domains", nullptr}, {"allowed_domains", {"x.example"}}},
         {QStringLiteral("x.example")}},
        {"domains a text: nothing", 200, {{"domains", "x.example"}, {"allowed_domains", {"y.example"}}}, {}},
        {"domains wins",
         200,
         {{"domains", {"d.example"}}, {"allowed_domains", {"y.example"}}},
         {QStringLiteral("d.example")}},
        {"error status", 500, {{"domains", {"d.example"}}}, {}},
        {"not an object", 200, {"d.example"}, {}},
    };
    ApiClient api(settings, kFast);
    for (const Case &c : cases) {
        service.clearRules();
        service.addRule({{"path", "/api/get_allowed_domain/"}, {"status", c.status}, {"body", c.body}});
        EXPECT_EQ(await(api.getAllowedDomains()), c.expected) << c.name;
    }
    // An error status or an answer of the wrong shape gives an empty list quietly; the ERROR
    // record is kept for transport failures.
    EXPECT_TRUE(logged(QStringLiteral("getAllowedDomains failed")).isEmpty());
    service.clearRules();
    // The devkit's own route checks the application secret, so this also shows the header arrived.
    EXPECT_EQ(await(api.getAllowedDomains()),
              (QStringList{QStringLiteral("sub.kelvo.app"), QStringLiteral("kelvo.app")}));
}

// The first two answers take 800 ms against a 300 ms wait, so both attempts time out. The rule is
// then used up, and the third attempt gets the service's own answer. The numbers in the warnings
// count attempts out of three, so two warnings mean two failures before success.
TEST_F(ApiClientTest, VersionCheckRetriesTransientErrorsTwiceWithWarnings)
{
    service.addRule({{"path", "/api/app_version/check"}, {"times", 2}, {"delay_ms", 800}, {"status", 200}});
    // Supplies the version answer for the third attempt, which no rule covers any longer.
    service.patchState(
        {{"version", {{"current_version", "2.0.3"}, {"new_version", "2.1.0"}, {"old_version", "1.9.0"}}}});
    ApiClient api(settings, kFast);

    const std::optional<Json> answer = await(api.checkAppVersion(QStringLiteral("ru")));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->value("new_version", ""), "2.1.0");
    EXPECT_EQ(
        logged(QStringLiteral("Транзиентная")),
        (QStringList{
            QStringLiteral("[WARN] [API] Транзиентная ошибка коннекта (HttpErrorKind.receiveTimeout), повтор 1/3"),
            QStringLiteral("[WARN] [API] Транзиентная ошибка коннекта (HttpErrorKind.receiveTimeout), повтор 2/3")}));
    EXPECT_EQ(logged(QStringLiteral("checkAppVersion response")),
              QStringList{QStringLiteral(
                  "[INFO] [Version] checkAppVersion response [200]: "
                  "{\"current_version\":\"2.0.3\",\"new_version\":\"2.1.0\",\"old_version\":\"1.9.0\"}")});
    const Json requests = service.requests();
    ASSERT_EQ(requests.size(), 3u);
    // The system the client runs on: "windows" there, "linux" here.
    EXPECT_EQ(requests[2]["body"],
              std::string(R"({"os":")") + ApiClient::osTag + R"(","version":"2.0.3","lang":"ru"})");
    EXPECT_EQ(requests[2]["headers"]["X-App-Secret"], service.secret().toStdString());
}

// Three refused attempts produce only two warnings, because no retry follows the last one; that
// failure is logged as an error, and the caller gets an empty result instead of an exception.
TEST_F(ApiClientTest, VersionCheckGivesUpAfterThreeTransientFailures)
{
    service.setListener(QStringLiteral("http"), a2, false);
    ApiClient api(settings, kFast);
    EXPECT_FALSE(await(api.checkAppVersion(QStringLiteral("en"))));
    EXPECT_EQ(logged(QStringLiteral("Транзиентная")).size(), 2);
    const QStringList errors = logged(QStringLiteral("checkAppVersion failed"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(
        QStringLiteral("[ERROR] [Version] checkAppVersion failed: HttpException [HttpErrorKind.connectionError]")));
    // The admin API is not one of the base addresses: its failure moves nothing.
    EXPECT_EQ(api.domainIndex(), 0);
    EXPECT_TRUE(logged(QStringLiteral("Переключение")).isEmpty());
}

// A 400 is a complete answer, so it is neither retried nor recorded as a failure. It is logged as
// a response, and the caller still gets nothing.
TEST_F(ApiClientTest, VersionCheckWithAnErrorStatusGivesNothingAfterOneAttempt)
{
    service.addRule({{"path", "/api/app_version/check"}, {"status", 400}, {"body", {{"detail", "bad"}}}});
    ApiClient api(settings, kFast);
    EXPECT_FALSE(await(api.checkAppVersion(QStringLiteral("en"))));
    EXPECT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(logged(QStringLiteral("checkAppVersion response")),
              QStringList{QStringLiteral("[INFO] [Version] checkAppVersion response [400]: {\"detail\":\"bad\"}")});
    EXPECT_TRUE(logged(QStringLiteral("checkAppVersion failed")).isEmpty());
}

// The limit covers the whole check, not a single attempt. Here it is 300 ms, while the answer
// comes after 1500 ms and the wait for it is 5000 ms, so the limit must fire first. One request
// and no warning show that it ends the check at once.
TEST_F(ApiClientTest, VersionCheckTimeLimitIsNotRetried)
{
    service.addRule(
        {{"path", "/api/app_version/check"}, {"delay_ms", 1500}, {"status", 200}, {"body", Json::object()}});
    ApiClient api(settings, {1000ms, 5000ms, 300ms, 20ms});
    EXPECT_FALSE(await(api.checkAppVersion(QStringLiteral("en"))));
    EXPECT_TRUE(logged(QStringLiteral("Транзиентная")).isEmpty());
    const QStringList errors = logged(QStringLiteral("checkAppVersion failed"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("TimeoutException"))) << errors[0].toStdString();
    EXPECT_EQ(service.requests().size(), 1u);
}

// A 200 is not enough: the body must be a JSON object. The response record is missing too, so the
// body is checked before a response is logged.
TEST_F(ApiClientTest, VersionCheckAnswerThatIsNotAnObjectIsAFailure)
{
    service.addRule({{"path", "/api/app_version/check"}, {"status", 200}, {"body", "<html>maintenance</html>"}});
    ApiClient api(settings, kFast);
    EXPECT_FALSE(await(api.checkAppVersion(QStringLiteral("en"))));
    EXPECT_EQ(logged(QStringLiteral("checkAppVersion failed")).size(), 1);
    EXPECT_TRUE(logged(QStringLiteral("checkAppVersion response")).isEmpty());
}

// Unlike the QR calls, which hand back an error status as an answer, getUrl throws for it. The
// exception keeps the status code, so callers can tell a 404 from a transport failure.
TEST_F(ApiClientTest, GetUrlKeepsTheUsualStatusRuleAndVerifiesTls)
{
    service.patchState({{"subscriptions", {{"s1", {{"body", "vless://a@h:1#x"}}}}}});
    ApiClient api(settings, kFast);
    // Succeeds over TLS only because the settings still name the test CA. This is the counterpart
    // to the rejected certificate below.
    const HttpResponse ok = await(api.getUrl(QUrl(service.httpsUrl(a2, QStringLiteral("/sub/s1"))), false));
    EXPECT_EQ(ok.text(), QStringLiteral("vless://a@h:1#x"));

    try {
        await(api.getUrl(QUrl(service.httpUrl(a2, QStringLiteral("/sub/missing"))), false));
        FAIL() << "404 must fail";
    } catch (const HttpException &e) {
        EXPECT_EQ(e.kind(), HttpErrorKind::badResponse);
        EXPECT_EQ(e.statusCode(), 404);
    }

    // Without the test CA the service's certificate is not trusted: verification is on.
    settings.extraCaFile.clear();
    ApiClient fresh(settings, kFast); // a new connection pool, so nothing already verified is reused
    try {
        await(fresh.getUrl(QUrl(service.httpsUrl(a3, QStringLiteral("/sub/s1"))), false));
        FAIL() << "an untrusted certificate must fail";
    } catch (const HttpException &e) {
        EXPECT_EQ(e.kind(), HttpErrorKind::badCertificate);
    }
}

// Development builds log headers and bodies, so this is where the secret and the QR code could
// reach the file. One call to each of three endpoints gives three header lines, and the whole log
// is then searched for both values.
TEST_F(ApiClientTest, DebugLogMasksTheApplicationSecret)
{
    AppConfig::setEnvironment(AppEnvironment::development);
    // In development the client takes its addresses from the dev settings, so these must point at
    // the test service before it is built.
    settings.devApiDomains = settings.apiDomains;
    settings.devAdminApiUrl = settings.adminApiUrl;
    // The answer returns the code under a different field name. It must still be masked, so
    // masking cannot depend on the name "secret_code" alone.
    service.addRule(
        {{"path", "/api/new_qr_connect/"}, {"status", 200}, {"body", {{"echo", settings.qrSecretCode.toStdString()}}}});
    ApiClient api(settings, kFast);
    await(api.getAllowedDomains());
    await(api.checkAppVersion(QStringLiteral("en")));
    await(api.newQrConnect(QStringLiteral("q")));

    const QString log = QString::fromUtf8(readFile(dir.filePath(QStringLiteral("app.log"))));
    EXPECT_FALSE(log.contains(service.secret()));
    EXPECT_FALSE(log.contains(settings.qrSecretCode)); // the QR bodies go to the log masked too
    EXPECT_EQ(logged(QStringLiteral("\"secret_code\":\"***\"")).size(), 1);
    EXPECT_EQ(logged(QStringLiteral("\"echo\":\"***\"")).size(), 1);
    // One line for each of the three calls, which also proves that the header was logged at all
    // and that the checks above did not pass on an empty log.
    EXPECT_EQ(logged(QStringLiteral("X-App-Secret")).size(), 3);
    for (const QString &line : logged(QStringLiteral("X-App-Secret")))
        EXPECT_EQ(line, QStringLiteral("[DEBUG] [API]  X-App-Secret: ***"));
    // Development builds also log the bodies.
    EXPECT_FALSE(logged(QStringLiteral("\"lang\":\"en\"")).isEmpty());
    EXPECT_FALSE(logged(QStringLiteral("statusCode: 200")).isEmpty());
}

// An answer that echoes the secret is masked before it is cut for the log: wherever the cut falls
// inside the secret, no prefix of it is written.
TEST_F(ApiClientTest, CutAnswerInTheLogCarriesNoPartOfTheSecret)
{
    ApiClient api(settings, kFast);
    const QString secret = service.secret();
    // How many characters of the secret would fit in front of a cut at 200. With n = 20 the filler
    // takes 180 characters and 20 of the secret would follow; with n = 1 only its first character
    // would.
    const int inside[] = {20, 10, 5, 1};
    for (const int n : inside) {
        service.clearRules();
        const QString body = QString(200 - n, QLatin1Char('-')) + secret + QStringLiteral(" and more");
        // The body is not a JSON object, so the check fails and its error record includes the
        // start of the answer, which is the text examined below.
        service.addRule({{"path", "/api/app_version/check"}, {"status", 200}, {"body", body.toStdString()}});
        EXPECT_FALSE(await(api.checkAppVersion(QStringLiteral("en"))));
    }
    const QStringList errors = logged(QStringLiteral("checkAppVersion failed"));
    ASSERT_EQ(errors.size(), 4);
    for (int i = 0; i < 4; ++i) {
        // What follows the filler is where the secret began.
        const QString after = errors[i].mid(errors[i].lastIndexOf(QLatin1Char('-')) + 1);
        // The strictest form of the check: even the secret's first character directly after the
        // filler fails, which covers longer prefixes as well.
        EXPECT_FALSE(after.startsWith(secret.left(1))) << inside[i] << ": " << after.toStdString();
    }
}

// Development builds log subscription bodies; the id of a link is its credential, so it is masked in
// every link the log writes, in plain and in Base64 bodies alike.
TEST_F(ApiClientTest, DevelopmentLogMasksTheIdOfEveryLink)
{
    AppConfig::setEnvironment(AppEnvironment::development);
    settings.devApiDomains = settings.apiDomains;
    settings.devAdminApiUrl = settings.adminApiUrl;
    const QString id = QStringLiteral("7f3e1c2a-5b6d-4e8f-9a0b-1c2d3e4f5a6b");
    const QString link = QStringLiteral("vless://") + id + QStringLiteral("@h.example:443?security=reality#Germany");
    // The encoded body holds the same id without showing it as text, so masking must decode it
    // first. The log is therefore checked for the Base64 form too.
    const QString base64 = QString::fromLatin1(link.toUtf8().toBase64());
    service.patchState(
        {{"subscriptions", {{"plain", {{"body", link.toStdString()}}}, {"b64", {{"body", base64.toStdString()}}}}}});
    ApiClient api(settings, kFast);
    // The caller gets the body unchanged, id included; masking applies to what is written to the
    // log, not to the data.
    EXPECT_EQ(await(api.getUrl(QUrl(service.httpUrl(a2, QStringLiteral("/sub/plain"))), false)).text(), link);
    EXPECT_EQ(await(api.getUrl(QUrl(service.httpUrl(a2, QStringLiteral("/sub/b64"))), false)).text(), base64);
    // An ordinary record from outside the API client, which shows that links are masked for other
    // log writers too. With the plain and the Base64 body this makes the three masked lines
    // expected below.
    AppLogger::info(QStringLiteral("Ключ добавлен: ") + link, QStringLiteral("Keys"));

    const QString log = QString::fromUtf8(readFile(dir.filePath(QStringLiteral("app.log"))));
    EXPECT_FALSE(log.contains(id)) << log.toStdString();
    EXPECT_FALSE(log.contains(base64));
    EXPECT_EQ(logged(QStringLiteral("vless://***@h.example:443?security=reality#Germany")).size(), 3);
}

// Runs without switching the environment to development, so an ordinary successful call must leave
// no debug record.
TEST_F(ApiClientTest, ProductionWritesNoDebugRecords)
{
    ApiClient api(settings, kFast);
    await(api.getAllowedDomains());
    EXPECT_TRUE(logged(QStringLiteral("[DEBUG]")).isEmpty());
}

// A client destroyed with calls still waiting (on an answer, or between attempts) ends each of them
// with `cancel` before its destructor returns, and nothing retries against the closing client.
// Otherwise the waiting coroutine frames are never resumed and leak.
TEST_F(ApiClientTest, DestroyedClientEndsTheCallsStillWaiting)
{
    struct Case {
        const char *name;
        std::function<void()> arrange;
        std::function<QCoro::Task<HttpResponse>(ApiClient &)> call;
        std::function<bool()> waiting; // true once the call is in the state under test
    };
    // The inner lambda copies the path, because it is called long after this one has returned. A
    // recorded hit means that the request has reached the service and the call is waiting for its
    // delayed answer.
    const auto requested = [this](const std::string &path) { return [this, path] { return !hits(path).isEmpty(); }; };
    const std::vector<Case> cases = {
        {"links call on its answer",
         [this] {
             service.addRule({{"path", "/api/app_links"}, {"delay_ms", 1500}});
         },
         [](ApiClient &api) { return api.getAppLinks(10s); }, requested("/api/app_links")},
        {"QR call on its answer",
         [this] {
             service.addRule({{"path", "/api/get_qr_connect/"}, {"delay_ms", 1500}});
         },
         [](ApiClient &api) { return api.getQrConnect(QStringLiteral("q")); }, requested("/api/get_qr_connect/")},
        {"links call between attempts", [this] { service.setListener(QStringLiteral("http"), a2, false); },
         [](ApiClient &api) { return api.getAppLinks(10s); },
         [this] { return !logged(QStringLiteral("Транзиентная ошибка")).isEmpty(); }},
    };
    for (const Case &c : cases) {
        service.clearRules();
        service.clearRequests();
        // The last case closes this listener, so it is opened again before each arrangement and no
        // case depends on its position in the list.
        service.setListener(QStringLiteral("http"), a2, true);
        c.arrange();
        // The log grows across the cases, so the switches are compared before and after instead of
        // being expected empty.
        const QStringList switchesBefore = logged(QStringLiteral("Переключение на домен"));
        // The pause between attempts is far longer than the test waits.
        auto api = std::make_unique<ApiClient>(settings, ApiClient::Timing{1000ms, 5000ms, 3000ms, 60s});
        bool ended = false;
        std::optional<HttpErrorKind> kind;
        // Captures by reference, so the client pointer, the flags and the lambda itself must stay
        // alive until the coroutine has ended.
        auto run = [&]() -> QCoro::Task<> {
            try {
                co_await c.call(*api);
            } catch (const HttpException &e) {
                kind = e.kind();
            }
            ended = true;
        };
        // The task starts running at once and is deliberately not awaited: the call must still be
        // pending when the client is destroyed.
        QCoro::Task<> task = run();
        ASSERT_TRUE(QTest::qWaitFor(c.waiting, 5000)) << c.name;
        // Counted after the waiting state is reached, so any request beyond this number was sent
        // during or after destruction.
        const qsizetype sent = service.requests().size();
        api.reset();
        // Checked before the event loop runs again, so the call must have ended inside the
        // destructor and not through a later event.
        EXPECT_TRUE(ended) << c.name;
        EXPECT_EQ(kind, HttpErrorKind::cancel) << c.name;
        // A cancelled call must not be treated as an unreachable address, which would make the
        // client switch and try the next one.
        EXPECT_EQ(logged(QStringLiteral("Переключение на домен")), switchesBefore) << c.name;
        // Gives anything the destructor left queued a chance to run, so that a late retry would
        // show up in the count.
        QCoreApplication::processEvents();
        EXPECT_EQ(service.requests().size(), sent) << c.name << ": a request after the client closed";
    }
}

// With a cap of 4096 bytes, the 1000-byte body passes whole and the 5000-byte one fails. The small
// request runs first with the same client, so the failure comes from the size and not from the
// setup.
TEST(HttpClientTest, BodyLargerThanTheCapFailsTheRequest)
{
    DevkitService service;
    ASSERT_TRUE(service.isRunning());
    service.addRule({{"path", "/big"}, {"fill", 5000}});
    service.addRule({{"path", "/small"}, {"fill", 1000}});
    HttpOptions options;
    options.maxBodyBytes = 4096;
    HttpClient http(options);
    HttpRequest small;
    small.url = QUrl(service.httpUrl(QStringLiteral("127.0.0.2"), QStringLiteral("/small")));
    EXPECT_EQ(await(http.send(small)).body.size(), 1000);
    HttpRequest big;
    big.url = QUrl(service.httpUrl(QStringLiteral("127.0.0.2"), QStringLiteral("/big")));
    try {
        await(http.send(big));
        FAIL() << "an oversized body must fail";
    } catch (const HttpException &e) {
        // An oversized body has no kind of its own; the message names the cap, which is how this
        // failure can be told from other unknown ones.
        EXPECT_EQ(e.kind(), HttpErrorKind::unknown);
        EXPECT_TRUE(e.message().contains(QStringLiteral("4096")));
    }
}

} // namespace
