// The locations list with thousands of servers (software renderer, offscreen):
//   QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software build/release/bench/locations/bench_locations
// Prints, after the table, the growth of each step from 1,000 to 5,000 and 10,000 servers (linear is
// 5 and 10) and the cost of opening the list against a bare list of the same rows.
#include "kelvo_module.h"
#include "screens/locations/locations_list_model.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>

namespace {

QQmlEngine &engine()
{
    static QQmlEngine *e = [] {
        auto *created = new QQmlEngine;
        KelvoUi::prepareAppEngine(*created);
        return created;
    }();
    return *e;
}

// A subscription's worth of servers: country names with numbers, a few tags, Cyrillic titles, some
// optimal ones, delays from 20 to 900 ms with unmeasured and unreachable servers among them.
VpnKey keyWith(int count, unsigned seed = 7)
{
    static const char *names[] = {"Germany", "Finland",       "Netherlands", "Sweden", "France",
                                  "Poland",  "Россия Москва", "Казахстан",   "USA",    "Japan"};
    static const char *tags[] = {"", " [Fast]", " [YouTube] [Стрим]", "", " [Gaming]", ""};
    std::mt19937 random(seed);
    VpnKey key;
    key.id = QStringLiteral("bench");
    key.title = QStringLiteral("Bench");
    key.vlessStatics.reserve(count);
    for (int n = 0; n < count; ++n) {
        VlessStatic s;
        s.tag = QStringLiteral("vless-out-%1").arg(n);
        s.title = QString::fromUtf8(names[random() % std::size(names)]) + QLatin1Char(' ') + QString::number(n)
                  + QString::fromUtf8(tags[random() % std::size(tags)])
                  + (n % 97 == 0 ? QStringLiteral(" оптимальный") : QString());
        s.staticLink = QStringLiteral("vless://") + s.tag;
        s.address = QStringLiteral("127.0.0.1");
        const unsigned roll = random() % 20;
        s.ping = roll == 0   ? std::nullopt
                 : roll == 1 ? std::optional<int>(99999999)
                             : std::optional<int>(20 + random() % 880);
        key.vlessStatics.append(s);
    }
    return key;
}

VpnKey remeasured(const VpnKey &key, unsigned seed)
{
    std::mt19937 random(seed);
    VpnKey next = key;
    for (VlessStatic &s : next.vlessStatics)
        if (s.ping && *s.ping < 99999999)
            s.ping = 20 + int(random() % 880);
    return next;
}

void BM_ModelBuild(benchmark::State &state)
{
    const VpnKey key = keyWith(int(state.range(0)));
    for (auto _ : state) {
        LocationsListModel model;
        model.setKey(key, std::nullopt);
        benchmark::DoNotOptimize(model.rowCount());
    }
    state.SetComplexityN(state.range(0));
}

// One keystroke: typing "e" after "g", or erasing it again, in turn (both directions of a keystroke).
void BM_SearchKeystroke(benchmark::State &state)
{
    LocationsListModel model;
    model.setKey(keyWith(int(state.range(0))), std::nullopt);
    model.setSearchText(QStringLiteral("g"));
    bool longer = true;
    for (auto _ : state) {
        model.setSearchText(longer ? QStringLiteral("ge") : QStringLiteral("g"));
        longer = !longer;
        benchmark::DoNotOptimize(model.rowCount());
    }
    state.SetComplexityN(state.range(0));
}

// A measurement cycle: every reachable server gets a new delay and the list re-sorts.
void BM_DelayUpdate(benchmark::State &state)
{
    const VpnKey key = keyWith(int(state.range(0)));
    const VpnKey other = remeasured(key, 11);
    LocationsListModel model;
    model.setKey(key, std::nullopt);
    bool flip = true;
    for (auto _ : state) {
        model.setKey(flip ? other : key, std::nullopt);
        flip = !flip;
        benchmark::DoNotOptimize(model.rowCount());
    }
    state.SetComplexityN(state.range(0));
}

const QByteArray kRowsList = "import QtQuick\nimport Kelvo\nRectangle { width: 393; height: 752; color: \"#C3C3C3\"\n"
                             " property alias model: list.model\n"
                             " ListView { id: list; y: 150; width: 369; height: 590; clip: true\n"
                             "  delegate: LocationRow { width: ListView.view.width; onTapped: {} } } }\n";
// The same number of rows as plain rectangles with one text: what any list costs.
const QByteArray kBareList = "import QtQuick\nRectangle { width: 393; height: 752; color: \"#C3C3C3\"\n"
                             " property alias model: list.model\n"
                             " ListView { id: list; y: 150; width: 369; height: 590; clip: true\n"
                             "  delegate: Rectangle { required property string displayTitle; width: 369; height: 56\n"
                             "   Text { text: parent.displayTitle } } } }\n";

std::unique_ptr<QQuickView> makeView(const QByteArray &qml, QAbstractItemModel *model)
{
    auto view = std::make_unique<QQuickView>(&engine(), nullptr);
    QQmlComponent component(&engine());
    component.setData(qml, QUrl(QStringLiteral("qrc:/bench/List.qml")));
    auto *root = qobject_cast<QQuickItem *>(component.create());
    if (!root)
        qFatal("%s", qPrintable(component.errorString()));
    root->setParent(view.get());
    root->setParentItem(view->contentItem());
    root->setProperty("model", QVariant::fromValue(static_cast<QObject *>(model)));
    view->resize(393, 752);
    view->show();
    return view;
}

// Opening the list: the model built from the key and the window's first frame.
void openList(benchmark::State &state, const QByteArray &qml)
{
    const VpnKey key = keyWith(int(state.range(0)));
    for (auto _ : state) {
        LocationsListModel model;
        model.setKey(key, std::nullopt);
        auto view = makeView(qml, &model);
        benchmark::DoNotOptimize(view->grabWindow());
        state.PauseTiming();
        view.reset();
        state.ResumeTiming();
    }
}
void BM_OpenListFirstFrame(benchmark::State &state) { openList(state, kRowsList); }
void BM_OpenBareListFirstFrame(benchmark::State &state) { openList(state, kBareList); }

// A keystroke on the shown list: re-filter, re-sort and the next frame.
void BM_SearchKeystrokeFrame(benchmark::State &state)
{
    LocationsListModel model;
    model.setKey(keyWith(int(state.range(0))), std::nullopt);
    auto view = makeView(kRowsList, &model);
    view->grabWindow();
    model.setSearchText(QStringLiteral("g"));
    bool longer = true;
    for (auto _ : state) {
        model.setSearchText(longer ? QStringLiteral("ge") : QStringLiteral("g"));
        longer = !longer;
        benchmark::DoNotOptimize(view->grabWindow());
    }
}

// Erasing the whole search at once: every hidden row comes back (the widest single change).
void BM_ClearSearchFrame(benchmark::State &state)
{
    LocationsListModel model;
    model.setKey(keyWith(int(state.range(0))), std::nullopt);
    auto view = makeView(kRowsList, &model);
    view->grabWindow();
    bool typed = false;
    for (auto _ : state) {
        model.setSearchText(typed ? QString() : QStringLiteral("ge"));
        typed = !typed;
        benchmark::DoNotOptimize(view->grabWindow());
    }
}

BENCHMARK(BM_ModelBuild)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchKeystroke)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DelayUpdate)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenBareListFirstFrame)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenListFirstFrame)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchKeystrokeFrame)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClearSearchFrame)->Arg(5000)->Unit(benchmark::kMillisecond);

// Keeps each run's time per iteration (ms) for the ratios printed at the end.
class RecordingReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> ms;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration)
                ms[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

void printRatios(const RecordingReporter &r)
{
    const auto at = [&](const std::string &name) {
        const auto it = r.ms.find(name);
        return it == r.ms.end() ? 0.0 : it->second;
    };
    std::printf("\nGrowth with the number of servers (linear: x5 and x10):\n");
    for (const char *step : {"BM_ModelBuild", "BM_SearchKeystroke", "BM_DelayUpdate", "BM_SearchKeystrokeFrame"}) {
        const std::string s(step);
        const double base = at(s + "/1000");
        if (base > 0)
            std::printf("  %-26s 1,000: %8.3f ms   5,000: x%5.2f   10,000: x%5.2f\n", step, base,
                        at(s + "/5000") / base, at(s + "/10000") / base);
    }
    const double bare = at("BM_OpenBareListFirstFrame/5000");
    if (bare > 0)
        std::printf("Opening the list of 5,000 (model + first frame): %.2f ms, x%.2f a bare list of the same rows\n",
                    at("BM_OpenListFirstFrame/5000"), at("BM_OpenListFirstFrame/5000") / bare);
    std::printf("One keystroke with its frame at 5,000 servers: %.2f ms (goal: within 16 ms)\n",
                at("BM_SearchKeystrokeFrame/5000"));
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatios(reporter);
    benchmark::Shutdown();
    return 0;
}
