// Subscription parsing and xray configuration building, before and after their rewrites.
//
// parseSubscription runs on a generated body of 10,000 realistic links, plain and Base64, and is
// compared with a bare line split (split, trim, prefix test) of the same body and, for reference, the
// platform URL parser (QUrl with QUrlQuery) reading each link without building any record. The xray
// builder runs on keys of 1,000 and 10,000 of those servers, the sing-box builder
// with no and with fifty split-tunnelled applications. "Before" rows run the previous
// implementations (tests/reference) in the same process on the same input.
//
// The freeing of the previous result is kept out of the timed region. Each benchmark is repeated; the
// summary gives the median CPU time with its minimum and maximum (CPU time is the steadier figure on
// a shared machine) and the ratios the goals are stated in.
//
// Those are warm figures: the heap already holds the pages a parse needs, under allocator settings of
// the benchmark's own. A client parses its first subscription in a fresh process with the allocator
// as it comes (the client sets none of its own), so the summary also gives the first parse of the
// plain body in fresh processes of this program (--first-parse-runs N, 7 by default; 0: none),
// each timed from the call to its return.

#include "core/utils/sing_box_config_builder.h"
#include "core/utils/vless_parser.h"
#include "core/utils/xray_config_builder.h"
#include "reference_vless_parser.h"
#include "reference_xray_config_builder.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kLinks = 10000;

const char *const kCountries[] = {"%F0%9F%87%A9%F0%9F%87%AA%20Germany",
                                  "Finland",
                                  "%D0%9D%D0%B8%D0%B4%D0%B5%D1%80%D0%BB%D0%B0%D0%BD%D0%B4%D1%8B",
                                  "USA%20West",
                                  "Russia%20%D0%91%D0%B5%D0%BB%D1%8B%D0%B5%20%D1%81%D0%BF%D0%B8%D1%81%D0%BA%D0%B8",
                                  "Poland%20%5BGaming%5D",
                                  "Japan",
                                  "Turkey%20%D0%BE%D0%BF%D1%82%D0%B8%D0%BC%D0%B0%D0%BB%D1%8C%D0%BD%D1%8B%D0%B9"};

// A realistic mix: REALITY over TCP with vision, TLS over WebSocket, REALITY over xhttp, and the odd
// comment or broken line a real provider's body carries.
QString generateBody()
{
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
            link = QStringLiteral("vless://") + uuid + u'@' + host
                   + QStringLiteral(":443?type=tcp&security=reality"
                                    "&pbk=Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw&sid=6ba85179e30d4fc2&sni="
                                    "www.microsoft.com"
                                    "&fp=chrome&flow=xtls-rprx-vision&encryption=none#")
                   + title;
            break;
        case 1:
            link = QStringLiteral("vless://") + uuid + u'@' + host
                   + QStringLiteral(":8443?type=ws&security=tls"
                                    "&sni=")
                   + host
                   + QStringLiteral("&path=%2Fws%3Fed%3D2048&host=cdn.kelvo-edge.net&alpn=h2,http/1.1"
                                    "&fp=firefox#")
                   + title;
            break;
        default:
            link = QStringLiteral("vless://") + uuid + u'@' + host
                   + QStringLiteral(":443?type=xhttp&security=reality"
                                    "&pbk=Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw&sid=ab&sni=yahoo.com&"
                                    "mode=packet-up&path=%2Fxh"
                                    "&mux=8#")
                   + title;
            break;
        }
        body += link + u'\n';
    }
    return body;
}

const QString &plainBody()
{
    static const QString body = generateBody();
    return body;
}

const QString &base64Body()
{
    static const QString body = QString::fromLatin1(plainBody().toUtf8().toBase64());
    return body;
}

void setLinksCounter(benchmark::State &state)
{
    state.counters["links/s"] = benchmark::Counter(kLinks, benchmark::Counter::kIsIterationInvariantRate);
}

template <QList<VlessStatic> (*parse)(const QString &)> void parseBody(benchmark::State &state, const QString &body)
{
    // One untimed call first: whichever benchmark runs first would otherwise also pay for growing
    // the heap (fresh pages), and the order of the rows would decide the figures.
    QList<VlessStatic> servers = parse(body);
    for (auto _ : state) {
        state.PauseTiming();
        servers = {};
        state.ResumeTiming();
        servers = parse(body);
        benchmark::DoNotOptimize(servers);
    }
    if (servers.size() != kLinks)
        state.SkipWithError("wrong server count");
    setLinksCounter(state);
}

void BM_ParsePlain(benchmark::State &state) { parseBody<&VlessParser::parseSubscription>(state, plainBody()); }
void BM_ParsePlainBefore(benchmark::State &state) { parseBody<&reference::parseSubscription>(state, plainBody()); }
void BM_ParseBase64(benchmark::State &state) { parseBody<&VlessParser::parseSubscription>(state, base64Body()); }
void BM_ParseBase64Before(benchmark::State &state) { parseBody<&reference::parseSubscription>(state, base64Body()); }

// Baseline: what any line-oriented reader has to do anyway.
void BM_BareLineSplit(benchmark::State &state)
{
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
void BM_QUrlPerLink(benchmark::State &state)
{
    const QString &body = plainBody();
    for (auto _ : state) {
        int ports = 0;
        for (QStringView line : QStringView(body).split(u'\n')) {
            line = line.trimmed();
            if (!line.startsWith(u"vless://"))
                continue;
            const QUrl url(line.toString());
            const QUrlQuery query(url);
            ports += url.port() + int(query.queryItemValue(QStringLiteral("type"), QUrl::FullyDecoded).size())
                     + int(url.fragment(QUrl::FullyDecoded).size());
        }
        benchmark::DoNotOptimize(ports);
    }
    setLinksCounter(state);
}

VpnKey keyWithServers(int count)
{
    VpnKey key;
    key.id = QStringLiteral("bench-key");
    key.title = QStringLiteral("Bench");
    auto servers = VlessParser::parseSubscription(plainBody());
    servers.resize(count);
    key.vlessStatics = servers;
    return key;
}

template <class Build> void buildXray(benchmark::State &state, Build build)
{
    const int count = int(state.range(0));
    const VpnKey key = keyWithServers(count);
    const QString probe = QStringLiteral("http://probe.test/generate_204");
    QString doc = build(13000, 13001, key, probe); // untimed warm-up, as for the parser
    for (auto _ : state) {
        state.PauseTiming();
        doc = QString();
        state.ResumeTiming();
        doc = build(13000, 13001, key, probe);
        benchmark::DoNotOptimize(doc);
    }
    state.counters["servers/s"] = benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["doc_chars"] = double(doc.size());
}

void BM_XrayBuild(benchmark::State &state)
{
    buildXray(state,
              [](int a, int s, const VpnKey &k, const QString &p) { return XrayConfigBuilder::build(a, s, k, p); });
}
void BM_XrayBuildBefore(benchmark::State &state) { buildXray(state, &reference::buildXrayConfig); }

// The sing-box document is small and fixed but for the list of applications; with a long list it
// shows whether writing it directly would pay as well.
void BM_SingBoxBuild(benchmark::State &state)
{
    SplitTunnelingConfig config{true, false, {}};
    for (int i = 0; i < state.range(0); ++i)
        config.apps << QStringLiteral("Application%1.EXE").arg(i);
    const QString log = QStringLiteral("/home/user/.local/share/Kelvo/runtime/sing-box.log");
    QString doc;
    for (auto _ : state) {
        state.PauseTiming();
        doc = QString();
        state.ResumeTiming();
        doc = SingBoxConfigBuilder::build(log, 13002, config, 13001);
        benchmark::DoNotOptimize(doc);
    }
}

constexpr int kRepetitions = 9;

BENCHMARK(BM_BareLineSplit)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
BENCHMARK(BM_ParsePlain)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
BENCHMARK(BM_ParsePlainBefore)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
BENCHMARK(BM_ParseBase64)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
BENCHMARK(BM_ParseBase64Before)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
BENCHMARK(BM_QUrlPerLink)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
BENCHMARK(BM_XrayBuild)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
BENCHMARK(BM_XrayBuildBefore)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
BENCHMARK(BM_SingBoxBuild)->Arg(0)->Arg(50)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);

// Prints the console table and keeps the CPU time per iteration of every repetition of every
// benchmark, by name and argument, for the summary.
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty())
                name += "/" + run.run_name.args;
            times[name].push_back(run.GetAdjustedCPUTime());
        }
    }
    std::map<std::string, std::vector<double>> times;
};

struct Figure {
    double median = 0, min = 0, max = 0;
};

Figure figureOf(std::vector<double> samples)
{
    if (samples.empty())
        return {};
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    const double median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
    return {median, samples.front(), samples.back()};
}

double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// In a fresh process with the allocator untouched: the body is made (as the client has it before it
// parses), then one parse is timed. Prints "<wall ms> <cpu ms>".
int firstParse()
{
    const QString &body = plainBody();
    const double cpuBefore = processCpuMs();
    const auto start = std::chrono::steady_clock::now();
    const QList<VlessStatic> servers = VlessParser::parseSubscription(body);
    const auto end = std::chrono::steady_clock::now();
    const double cpu = processCpuMs() - cpuBefore;
    if (servers.size() != kLinks)
        return 1;
    std::printf("%.3f %.3f\n", std::chrono::duration<double, std::milli>(end - start).count(), cpu);
    return 0;
}

// Runs firstParse() in `runs` fresh processes of this program: wall and CPU milliseconds.
std::pair<std::vector<double>, std::vector<double>> firstParses(int runs)
{
    std::vector<double> wall, cpu;
    for (int i = 0; i < runs; ++i) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--first-parse")});
        if (!child.waitForFinished(60000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
            std::fprintf(stderr, "a first parse in a fresh process failed\n");
            return {};
        }
        const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
        if (fields.size() != 2)
            return {};
        wall.push_back(fields[0].toDouble());
        cpu.push_back(fields[1].toDouble());
    }
    return {wall, cpu};
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--first-parse") == 0)
        return firstParse();
    int firstParseRuns = 7;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--first-parse-runs") == 0) {
            firstParseRuns = std::max(0, std::atoi(argv[i + 1]));
            std::copy(argv + i + 2, argv + argc, argv + i);
            argc -= 2;
            argv[argc] = nullptr;
            break;
        }
    }
    // Before the allocator settings below: the fresh processes run without them.
    QCoreApplication app(argc, argv);
    const auto [firstWall, firstCpu] = firstParses(firstParseRuns);
#if defined(__GLIBC__)
    // glibc adapts its trim and mmap thresholds to what was freed before, so whether a parse paid for
    // fresh pages (several times the parse itself on a virtual machine) depended on which benchmark
    // ran before it. Fixed thresholds keep freed memory in the process for every row alike.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
#endif
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::map<std::string, Figure> figures;
    for (auto &[name, samples] : reporter.times)
        figures[name] = figureOf(samples);
    std::printf("\nMedian CPU time per call (min-max, repetitions); %d-link body:\n", kLinks);
    for (const auto &[name, f] : figures)
        std::printf("  %-26s %9.3f ms  (%.3f-%.3f, %zu)\n", name.c_str(), f.median, f.min, f.max,
                    reporter.times.at(name).size());

    const auto ratio = [&](const char *a, const char *b, const char *meaning) {
        if (figures.count(a) && figures.count(b) && figures.at(b).median > 0)
            std::printf("  %-24s / %-24s = %7.2f  %s\n", a, b, figures.at(a).median / figures.at(b).median, meaning);
    };
    std::printf("\nRatios of the medians, same run:\n");
    ratio("BM_ParsePlain", "BM_BareLineSplit", "(goal <= 10)");
    ratio("BM_ParsePlainBefore", "BM_BareLineSplit", "");
    ratio("BM_ParseBase64", "BM_BareLineSplit", "");
    ratio("BM_ParseBase64Before", "BM_BareLineSplit", "");
    ratio("BM_ParsePlain", "BM_QUrlPerLink", "");
    ratio("BM_ParsePlainBefore", "BM_ParsePlain", "(speed-up)");
    ratio("BM_XrayBuildBefore/1000", "BM_XrayBuild/1000", "(speed-up)");
    ratio("BM_XrayBuild/10000", "BM_XrayBuild/1000", "(10 = linear)");
    ratio("BM_XrayBuildBefore/10000", "BM_XrayBuildBefore/1000", "(10 = linear)");

    if (!firstWall.empty()) {
        const Figure wall = figureOf(firstWall), cpu = figureOf(firstCpu);
        const double warm = figures.count("BM_ParsePlain") ? figures.at("BM_ParsePlain").median : 0;
        std::printf("\nFirst parse of the plain body in a fresh process, the allocator as the client has it (%zu "
                    "processes):\n  wall %.3f ms (%.3f-%.3f), CPU %.3f ms (%.3f-%.3f)",
                    firstWall.size(), wall.median, wall.min, wall.max, cpu.median, cpu.min, cpu.max);
        if (warm > 0)
            std::printf(" = x%.2f the warm median CPU time", cpu.median / warm);
        std::printf("\n");
    }
    benchmark::Shutdown();
    return 0;
}
