// The locations list with thousands of servers (software renderer, offscreen):
//   QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software build/release/bench/locations/bench_locations
// Prints, after the table, the growth of each step from 1,000 to 5,000 and 10,000 servers (linear is
// 5 and 10), the cost of opening the list against a plain list model of the same titles shown as
// plain rows, and the delay update against a bare stable sort of the same delays.
//
// The model derives what it shows of each title once per change of the key's titles and keeps that
// beyond one model, so opening the list is measured both ways: again over the titles of the key
// listed last (the usual opening) and right after the titles changed.
#include "bench_report.h"
#include "kelvo_module.h"
#include "screens/locations/locations_list_model.h"

#include <QAbstractListModel>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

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
VpnKey keyWith(int count, unsigned seed = 7, const QString &prefix = {})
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
        s.title = prefix + QString::fromUtf8(names[random() % std::size(names)]) + QLatin1Char(' ') + QString::number(n)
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

// Opening the list over the key listed last (its titles already derived by an earlier model).
void BM_ModelBuild(benchmark::State &state)
{
    const VpnKey key = keyWith(int(state.range(0)));
    LocationsListModel(nullptr).setKey(key, std::nullopt);
    for (auto _ : state) {
        LocationsListModel model;
        model.setKey(key, std::nullopt);
        benchmark::DoNotOptimize(model.rowCount());
    }
    state.SetComplexityN(state.range(0));
}

// Opening the list right after the key's titles changed: two keys of other titles in turn, so every
// opening derives every title.
void BM_ModelBuildNewTitles(benchmark::State &state)
{
    const VpnKey keys[] = {keyWith(int(state.range(0)), 7), keyWith(int(state.range(0)), 7, QStringLiteral("New "))};
    int next = 0;
    for (auto _ : state) {
        LocationsListModel model;
        model.setKey(keys[next], std::nullopt);
        next = 1 - next;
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

// What any delay update costs at least: the servers' delays read from the key and a stable sort of
// the servers by them.
void BM_BareStableSort(benchmark::State &state)
{
    const VpnKey keys[] = {keyWith(int(state.range(0))), remeasured(keyWith(int(state.range(0))), 11)};
    int next = 0;
    std::vector<int> order;
    std::vector<int> pings;
    for (auto _ : state) {
        const QList<VlessStatic> &servers = keys[next].vlessStatics;
        next = 1 - next;
        pings.resize(size_t(servers.size()));
        for (qsizetype i = 0; i < servers.size(); ++i)
            pings[size_t(i)] = servers[i].ping.value_or(999999);
        order.resize(pings.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(),
                         [&pings](int a, int b) { return pings[size_t(a)] < pings[size_t(b)]; });
        benchmark::DoNotOptimize(order.data());
    }
    state.SetComplexityN(state.range(0));
}

// The baseline of opening the list: a plain list model holding the same titles.
class PlainTitles : public QAbstractListModel
{
public:
    explicit PlainTitles(const QList<VlessStatic> &servers)
    {
        m_titles.reserve(servers.size());
        for (const VlessStatic &s : servers)
            m_titles.append(s.title);
    }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_titles.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        return role == Qt::UserRole ? QVariant(m_titles.at(index.row())) : QVariant();
    }
    QHash<int, QByteArray> roleNames() const override { return {{Qt::UserRole, "displayTitle"}}; }

private:
    QStringList m_titles;
};

const QByteArray kRowsList = "import QtQuick\nimport Kelvo\nRectangle { width: 393; height: 752; color: \"#C3C3C3\"\n"
                             " property alias model: list.model\n"
                             " ListView { id: list; y: 150; width: 369; height: 590; clip: true\n"
                             "  delegate: LocationRow { width: ListView.view.width; onTapped: {} } } }\n";
// The same number of rows as plain rectangles with one text: what any list of those titles costs.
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

// Opening the list: the model built from the key and the window's first frame; the list's own model
// and rows over the key listed last, or a plain model of the same titles shown as plain rows.
void BM_OpenListFirstFrame(benchmark::State &state)
{
    const VpnKey key = keyWith(int(state.range(0)));
    LocationsListModel(nullptr).setKey(key, std::nullopt);
    for (auto _ : state) {
        LocationsListModel model;
        model.setKey(key, std::nullopt);
        auto view = makeView(kRowsList, &model);
        benchmark::DoNotOptimize(view->grabWindow());
        state.PauseTiming();
        view.reset();
        state.ResumeTiming();
    }
}

void BM_OpenPlainListFirstFrame(benchmark::State &state)
{
    const VpnKey key = keyWith(int(state.range(0)));
    for (auto _ : state) {
        PlainTitles model(key.vlessStatics);
        auto view = makeView(kBareList, &model);
        benchmark::DoNotOptimize(view->grabWindow());
        state.PauseTiming();
        view.reset();
        state.ResumeTiming();
    }
}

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
BENCHMARK(BM_ModelBuildNewTitles)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchKeystroke)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareStableSort)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DelayUpdate)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenPlainListFirstFrame)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenListFirstFrame)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchKeystrokeFrame)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClearSearchFrame)->Arg(5000)->Unit(benchmark::kMillisecond);

void printRatios(const benchreport::RecordingReporter &r)
{
    std::printf("\nGrowth with the number of servers (linear: x5 and x10):\n");
    for (const char *step : {"BM_ModelBuild", "BM_ModelBuildNewTitles", "BM_SearchKeystroke", "BM_DelayUpdate",
                             "BM_SearchKeystrokeFrame"}) {
        const std::string s(step);
        const double base = r.time(s + "/1000");
        if (base > 0)
            std::printf("  %-26s 1,000: %8.3f ms   5,000: x%5.2f   10,000: x%5.2f\n", step, base,
                        r.time(s + "/5000") / base, r.time(s + "/10000") / base);
    }
    std::printf("Building the model when the list opens, 5,000 servers (goal: within 16 ms): %.2f ms; "
                "right after the titles changed: %.2f ms\n",
                r.time("BM_ModelBuild/5000"), r.time("BM_ModelBuildNewTitles/5000"));
    std::printf("Opening the list (model + first frame) against a plain model of the same titles in plain rows:\n");
    for (const char *n : {"1000", "5000", "10000"})
        std::printf("  %6s servers: %8.2f ms = x%.2f\n", n, r.time(std::string("BM_OpenListFirstFrame/") + n),
                    r.ratio(std::string("BM_OpenListFirstFrame/") + n, std::string("BM_OpenPlainListFirstFrame/") + n));
    std::printf("Delay update against a bare stable sort of the same delays (goal: x2 at most):\n");
    for (const char *n : {"1000", "5000", "10000"})
        std::printf("  %6s servers: %8.3f ms = x%.2f\n", n, r.time(std::string("BM_DelayUpdate/") + n),
                    r.ratio(std::string("BM_DelayUpdate/") + n, std::string("BM_BareStableSort/") + n));
    std::printf("One keystroke with its frame at 5,000 servers: %.2f ms (goal: within 16 ms)\n",
                r.time("BM_SearchKeystrokeFrame/5000"));
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchreport::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatios(reporter);
    benchmark::Shutdown();
    return 0;
}
