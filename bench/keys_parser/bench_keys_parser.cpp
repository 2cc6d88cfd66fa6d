// Subscription parsing and xray configuration building.
//
// parseSubscription runs on a generated body of 10,000 realistic links, plain and Base64. Figures are
// given as links per second and as ratios to baselines measured in the same run over the same body:
// a bare line split (split, trim, prefix test) and, for reference, the platform URL parser (QUrl with
// QUrlQuery) reading each link without building any record.

#include "core/utils/vless_parser.h"
#include "core/utils/xray_config_builder.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>

namespace {

constexpr int kLinks = 10000;

const char *const kCountries[] = {
    "%F0%9F%87%A9%F0%9F%87%AA%20Germany",
    "Finland",
    "%D0%9D%D0%B8%D0%B4%D0%B5%D1%80%D0%BB%D0%B0%D0%BD%D0%B4%D1%8B",
    "USA%20West",
    "Russia%20%D0%91%D0%B5%D0%BB%D1%8B%D0%B5%20%D1%81%D0%BF%D0%B8%D1%81%D0%BA%D0%B8",
    "Poland%20%5BGaming%5D",
    "Japan",
    "Turkey%20%D0%BE%D0%BF%D1%82%D0%B8%D0%BC%D0%B0%D0%BB%D1%8C%D0%BD%D1%8B%D0%B9"};

// A realistic mix: REALITY over TCP with vision, TLS over WebSocket, REALITY over xhttp, and the odd
// comment or broken line a real provider's body carries.
QString generateBody() {
    QString body;
    body.reserve(kLinks * 260);
    body += QStringLiteral("# profile-title: base64:S2Vsdm8=\n# profile-update-interval: 1\n\n");
    for (int i = 0; i < kLinks; ++i) {
        const QString uuid = QStringLiteral("%1-2222-4333-8444-%2")
                                 .arg(0x10000000 + i, 8, 16, QLatin1Char('0'))
                                 .arg(0x100000000000LL + i * 7919LL, 12, 16, QLatin1Char('0'));
        const QString host = QStringLiteral("node%1.kelvo-edge.net").arg(i);
        const QString title =
            QString::fromLatin1(kCountries[i % 8]) + QStringLiteral("%20") + QString::number(i % 40 + 1);
        QString link;
        switch (i % 3) {
        case 0:
            link = QStringLiteral("vless://") + uuid + u'@' + host +
                   QStringLiteral(":443?type=tcp&security=reality"
                                  "&pbk=Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw&sid=6ba85179e30d4fc2&sni="
                                  "www.microsoft.com"
                                  "&fp=chrome&flow=xtls-rprx-vision&encryption=none#") +
                   title;
            break;
        case 1:
            link = QStringLiteral("vless://") + uuid + u'@' + host +
                   QStringLiteral(":8443?type=ws&security=tls"
                                  "&sni=") +
                   host +
                   QStringLiteral("&path=%2Fws%3Fed%3D2048&host=cdn.kelvo-edge.net&alpn=h2,http/1.1"
                                  "&fp=firefox#") +
                   title;
            break;
        default:
            link = QStringLiteral("vless://") + uuid + u'@' + host +
                   QStringLiteral(":443?type=xhttp&security=reality"
                                  "&pbk=Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw&sid=ab&sni=yahoo.com&"
                                  "mode=packet-up&path=%2Fxh"
                                  "&mux=8#") +
                   title;
            break;
        }
        body += link + u'\n';
    }
    return body;
}

const QString &plainBody() {
    static const QString body = generateBody();
    return body;
}

const QString &base64Body() {
    static const QString body = QString::fromLatin1(plainBody().toUtf8().toBase64());
    return body;
}

void setLinksCounter(benchmark::State &state) {
    state.counters["links/s"] = benchmark::Counter(kLinks, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ParseSubscriptionPlain(benchmark::State &state) {
    const QString &body = plainBody();
    for (auto _ : state) {
        auto servers = VlessParser::parseSubscription(body);
        benchmark::DoNotOptimize(servers);
        if (servers.size() != kLinks)
            state.SkipWithError("wrong server count");
    }
    setLinksCounter(state);
}

void BM_ParseSubscriptionBase64(benchmark::State &state) {
    const QString &body = base64Body();
    for (auto _ : state) {
        auto servers = VlessParser::parseSubscription(body);
        benchmark::DoNotOptimize(servers);
        if (servers.size() != kLinks)
            state.SkipWithError("wrong server count");
    }
    setLinksCounter(state);
}

// Baseline: what any line-oriented reader has to do anyway.
void BM_BareLineSplit(benchmark::State &state) {
    const QString &body = plainBody();
    for (auto _ : state) {
        int count = 0;
        for (QStringView line : QStringView(body).split(u'\n')) {
            if (line.trimmed().startsWith(u"vless://"))
                ++count;
        }
        benchmark::DoNotOptimize(count);
    }
    setLinksCounter(state);
}

// Reference: the platform URL parser reading each link (no record built).
void BM_QUrlPerLink(benchmark::State &state) {
    const QString &body = plainBody();
    for (auto _ : state) {
        int ports = 0;
        for (QStringView line : QStringView(body).split(u'\n')) {
            line = line.trimmed();
            if (!line.startsWith(u"vless://"))
                continue;
            const QUrl url(line.toString());
            const QUrlQuery query(url);
            ports += url.port() +
                     int(query.queryItemValue(QStringLiteral("type"), QUrl::FullyDecoded).size()) +
                     int(url.fragment(QUrl::FullyDecoded).size());
        }
        benchmark::DoNotOptimize(ports);
    }
    setLinksCounter(state);
}

VpnKey keyWithServers(int count) {
    VpnKey key;
    key.id = QStringLiteral("bench-key");
    key.title = QStringLiteral("Bench");
    auto servers = VlessParser::parseSubscription(plainBody());
    servers.resize(count);
    key.vlessStatics = servers;
    return key;
}

void BM_XrayConfigBuild1000(benchmark::State &state) {
    const VpnKey key = keyWithServers(1000);
    const QString probe = QStringLiteral("http://probe.test/generate_204");
    std::size_t bytes = 0;
    for (auto _ : state) {
        QString doc = XrayConfigBuilder::build(13000, 13001, key, probe);
        bytes = std::size_t(doc.size());
        benchmark::DoNotOptimize(doc);
    }
    state.counters["servers/s"] = benchmark::Counter(1000, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["doc_chars"] = double(bytes);
}

BENCHMARK(BM_BareLineSplit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseSubscriptionPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseSubscriptionBase64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QUrlPerLink)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XrayConfigBuild1000)->Unit(benchmark::kMillisecond);

// Prints the console table and remembers each benchmark's CPU time per iteration (the median when
// repetitions are asked for) for the ratios: on a shared machine CPU time is the steadier figure.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.error_occurred)
                continue;
            const std::string &name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                times[name] = run.GetAdjustedCPUTime();
                medians.insert(name);
            } else if (run.run_type == Run::RT_Iteration && !medians.count(name)) {
                times[name] = run.GetAdjustedCPUTime();
            }
        }
    }
    std::map<std::string, double> times;
    std::set<std::string> medians;
};

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto &t = reporter.times;
    const auto ratio = [&](const char *a, const char *b) {
        if (t.count(a) && t.count(b) && t.at(b) > 0)
            std::printf("%-28s / %-18s = %8.2f\n", a, b, t.at(a) / t.at(b));
    };
    std::printf("\nRatios of CPU time for the same %d-link body, same run:\n", kLinks);
    ratio("BM_ParseSubscriptionPlain", "BM_BareLineSplit");
    ratio("BM_ParseSubscriptionBase64", "BM_BareLineSplit");
    ratio("BM_QUrlPerLink", "BM_BareLineSplit");
    ratio("BM_ParseSubscriptionPlain", "BM_QUrlPerLink");
    benchmark::Shutdown();
    return 0;
}
