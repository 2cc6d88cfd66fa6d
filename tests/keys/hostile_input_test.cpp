// Answers a captive portal, a broken proxy or a hostile server can give: each must end as a clear
// failure or a bounded result, never as a crash, a hang or a partial body taken for an answer.

#include "data/datasources/remote/api_client.h"
#include "presentation/providers/links/links_provider.h"

#include "keys_test_support.h"
#include "raw_http_server.h"

#include <QSignalSpy>

#include <zlib.h>

using namespace std::chrono_literals;

namespace {

QByteArray gzip(const QByteArray &data)
{
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    QByteArray out(qsizetype(deflateBound(&z, uLong(data.size()))) + 32, Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

QByteArray lengthHeader(qsizetype n) { return "Content-Length: " + QByteArray::number(n) + "\r\n"; }

QByteArray nested(int depth, const QByteArray &open = "[", const QByteArray &close = "]")
{
    return open.repeated(depth) + close.repeated(depth);
}

HttpRequest get(const QUrl &url, QByteArray method = "GET")
{
    HttpRequest r;
    r.method = std::move(method);
    r.url = url;
    return r;
}

TEST(JsonDepthTest, NestingBeyondTheBoundIsRefusedAtParseTime)
{
    struct Case {
        const char *name;
        QByteArray text;
        bool parses;
    };
    const std::vector<Case> cases = {
        {"at the bound", nested(json::maxDepth), true},
        {"one level deeper", nested(json::maxDepth + 1), false},
        {"objects count too", "{\"a\":" + nested(json::maxDepth, "[", "]") + "}", false},
        {"50,000 levels", nested(50'000), false},
        {"brackets inside strings", "[\"" + QByteArray(200, '[') + "\\\"[{\"]", true},
        {"unclosed but shallow", "[[[", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(json::parse(c.text).has_value(), c.parses) << c.name;
}

class HostileAnswerTest : public ServiceTest
{
protected:
    ApiClient &client()
    {
        // Made on first use, with the settings the test put in force.
        if (!api)
            api.emplace(settings, ApiClient::Timing{1000ms, 1000ms, 3000ms, 20ms});
        return *api;
    }

    std::optional<ApiClient> api;
};

// A service answer nested 50,000 levels deep used to overflow the stack while it was copied and
// written to the log; now every caller sees a bad answer.
TEST_F(HostileAnswerTest, DeeplyNestedAnswersAreBadAnswers)
{
    const std::string deep = nested(50'000).toStdString();
    service.addRule({{"path", "/api/get_allowed_domain/"},
                     {"body", "{\"domains\":" + deep + "}"},
                     {"content_type", "application/json"}});
    service.addRule({{"path", "/api/app_version/check"},
                     {"body", "{\"current_version\":" + deep + "}"},
                     {"content_type", "application/json"}});
    service.addRule(
        {{"path", "/api/app_links"}, {"body", "{\"bot_link\":" + deep + "}"}, {"content_type", "application/json"}});

    EXPECT_EQ(await(client().getAllowedDomains()), QStringList());
    EXPECT_EQ(await(client().checkAppVersion(QStringLiteral("en"))), std::nullopt);
    EXPECT_EQ(logged(QStringLiteral("checkAppVersion failed: FormatException")).size(), 1);

    LinksNotifier links(client(), LinksNotifier::Timing{1h, 3000ms});
    QSignalSpy refreshed(&links, &LinksNotifier::refreshFinished);
    ASSERT_TRUE(refreshed.wait(5000));
    EXPECT_EQ(links.state(), AppLinks::defaults(settings));
    EXPECT_EQ(logged(QStringLiteral("[Links]")),
              QStringList{
                  QStringLiteral("[ERROR] [Links] Links fetch failed: FormatException: the links answer is not JSON")});
}

TEST_F(HostileAnswerTest, TextThatIsNotUtf8IsABadAnswer)
{
    const QByteArray body = "{\"domains\":[\"a.example\",\"\xff\xfe\"],\"current_version\":\"\xc3\x28\"}";
    RawHttpServer server(
        {{0, RawHttpServer::head("Content-Type: application/json\r\n" + lengthHeader(body.size())) + body}});
    ASSERT_TRUE(server.isListening());
    settings.apiDomains = {server.url(QStringLiteral("/api/")).toString()};
    settings.adminApiUrl = server.url(QStringLiteral("/api")).toString();
    EXPECT_EQ(await(client().getAllowedDomains()), QStringList());
    EXPECT_EQ(await(client().checkAppVersion(QStringLiteral("ru"))), std::nullopt);
    EXPECT_EQ(server.requests().size(), 2);
}

// Qt reports these as content errors of an answer with status 200; each must fail the request
// instead of handing an empty or partial body to the caller.
TEST(HttpClientHostileTest, BrokenCompressedBodiesFailTheRequest)
{
    const QByteArray text = QByteArray("vless://server\n").repeated(20'000);
    const QByteArray packed = gzip(text);
    const QByteArray cut = packed.left(packed.size() / 2);
    const QByteArray garbage = QByteArray("\x1f\x8b\x08\x00", 4) + QByteArray(" this is not deflate data at all");
    struct Case {
        const char *name;
        QByteArray body;
    };
    const std::vector<Case> cases = {
        {"gzip stream cut in half", cut},
        {"gzip header over garbage", garbage},
    };
    for (const Case &c : cases) {
        RawHttpServer server(
            {{0, RawHttpServer::head("Content-Encoding: gzip\r\n" + lengthHeader(c.body.size())) + c.body}});
        HttpClient http;
        try {
            const HttpResponse r = await(http.send(get(server.url())));
            ADD_FAILURE() << c.name << ": taken as an answer with status " << r.statusCode << " and " << r.body.size()
                          << " bytes";
        } catch (const HttpException &e) {
            EXPECT_NE(e.kind(), HttpErrorKind::badResponse) << c.name;
            EXPECT_FALSE(e.message().isEmpty()) << c.name;
        }
    }

    // The same stream whole is read in full.
    RawHttpServer whole(
        {{0, RawHttpServer::head("Content-Encoding: gzip\r\n" + lengthHeader(packed.size())) + packed}});
    HttpClient http;
    EXPECT_EQ(await(http.send(get(whole.url()))).body, text);
}

TEST(HttpClientHostileTest, BodyCapHoldsWithoutALengthAndAfterDecompression)
{
    const QByteArray filler(5000, 'x');
    struct Case {
        const char *name;
        QByteArray answer;
        bool tooLarge;
    };
    const std::vector<Case> cases = {
        {"no length announced", RawHttpServer::head("") + filler, true},
        {"small when compressed, large when decoded",
         RawHttpServer::head("Content-Encoding: gzip\r\n" + lengthHeader(gzip(filler).size())) + gzip(filler), true},
        {"under the cap without a length", RawHttpServer::head("") + filler.left(4000), false},
    };
    for (const Case &c : cases) {
        RawHttpServer server({{0, c.answer}});
        HttpOptions options;
        options.maxBodyBytes = 4096;
        HttpClient http(options);
        try {
            const HttpResponse r = await(http.send(get(server.url())));
            EXPECT_FALSE(c.tooLarge) << c.name << ": " << r.body.size() << " bytes taken";
            EXPECT_EQ(r.body, filler.left(4000)) << c.name;
        } catch (const HttpException &e) {
            EXPECT_TRUE(c.tooLarge) << c.name << ": " << e.toString().toStdString();
            EXPECT_EQ(e.message(), QStringLiteral("The response body is larger than 4096 bytes")) << c.name;
        }
    }
}

// The answer arrives in drips, each well inside the receive limit, the whole well past the connect
// limit: the connect limit must end with the first sign of the answer whatever the method.
TEST(HttpClientHostileTest, ReceiveLimitStartsAtTheFirstSignOfTheAnswer)
{
    HttpOptions options;
    options.connectTimeout = 300ms;
    options.receiveTimeout = 500ms;
    for (const QByteArray method : {"GET", "POST", "DELETE"}) {
        RawHttpServer drip({{50, RawHttpServer::head(lengthHeader(6))}, {200, "ab"}, {200, "cd"}, {200, "ef"}});
        HttpClient http(options);
        try {
            EXPECT_EQ(await(http.send(get(drip.url(), method))).body, QByteArray("abcdef")) << method.constData();
        } catch (const HttpException &e) {
            ADD_FAILURE() << method.constData() << ": " << e.toString().toStdString();
        }
    }

    // Silence after the head is a receive time-out, not a connect one.
    RawHttpServer stalled({{50, RawHttpServer::head(lengthHeader(6)) + "ab"}, {3000, "cdef"}});
    HttpClient http(options);
    try {
        await(http.send(get(stalled.url(), "POST")));
        ADD_FAILURE() << "a stalled answer must fail";
    } catch (const HttpException &e) {
        EXPECT_EQ(e.kind(), HttpErrorKind::receiveTimeout) << e.toString().toStdString();
    }
}

// A server that drips its answer a byte at a time never trips the receive time-out (each byte comes
// well inside it); every kind of request still ends at its overall limit, long before the drip does.
TEST_F(HostileAnswerTest, DrippingServerHoldsNoRequestPastItsOverallLimit)
{
    QList<RawHttpServer::Step> script{{0, RawHttpServer::head(lengthHeader(200))}};
    for (int i = 0; i < 200; ++i)
        script.append({50, "x"}); // ten seconds in all
    RawHttpServer drip(script);
    ASSERT_TRUE(drip.isListening());
    settings.apiDomains = {drip.url(QStringLiteral("/api/")).toString()};
    settings.adminApiUrl = drip.url(QStringLiteral("/api")).toString();
    ApiClient api(settings, ApiClient::Timing{1000ms, 500ms, 800ms, 20ms, 800ms});
    // Far below the drip's ten seconds: a request that waits for the drip fails the test.
    constexpr std::chrono::milliseconds bound = 4000ms;

    EXPECT_EQ(await(api.checkAppVersion(QStringLiteral("en")), bound), std::nullopt);
    EXPECT_EQ(await(api.fetchAllowedDomains(), bound), std::nullopt);
    EXPECT_EQ(await(api.getAllowedDomains(), bound), QStringList());
    EXPECT_TRUE(logged(QStringLiteral("getAllowedDomains failed: HttpException [HttpErrorKind.receiveTimeout]")).size()
                == 2);

    struct Call {
        const char *name;
        std::function<QCoro::Task<HttpResponse>()> run;
        bool ownLimit; // the caller's own limit ends it (HttpTimeLimitError), else the client's
    };
    const QUrl body = drip.url(QStringLiteral("/sub"));
    const std::vector<Call> calls = {
        {"new QR", [&] { return api.newQrConnect(QStringLiteral("q")); }, false},
        {"get QR", [&] { return api.getQrConnect(QStringLiteral("q")); }, false},
        {"set QR", [&] { return api.setQrConnect(QStringLiteral("q"), QStringLiteral("n"), QStringLiteral("v")); },
         false},
        {"subscription without a limit", [&] { return api.getUrl(body, false); }, false},
        {"subscription with its limit", [&] { return api.getUrl(body, false, 600ms); }, true},
        {"service links", [&] { return api.getAppLinks(600ms); }, true},
    };
    for (const Call &c : calls) {
        try {
            await(c.run(), bound);
            ADD_FAILURE() << c.name << ": a dripped answer must not complete in time";
        } catch (const HttpException &e) {
            EXPECT_FALSE(c.ownLimit) << c.name;
            EXPECT_EQ(e.kind(), HttpErrorKind::receiveTimeout) << c.name << ": " << e.toString().toStdString();
        } catch (const HttpTimeLimitError &) {
            EXPECT_TRUE(c.ownLimit) << c.name;
        } catch (const std::runtime_error &e) {
            ADD_FAILURE() << c.name << ": " << e.what();
        }
    }
}

} // namespace
