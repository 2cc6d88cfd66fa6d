// Frame cost of the pixel look (software renderer, offscreen), as ratios against a bare scene:
//   build/release/bench/ui_kit/bench_ui_kit
// The engine, the controls' module and one frame of each scene are made before anything is timed, so
// no benchmark pays what all of them share, and the benchmarks run interleaved (five repetitions in a
// random order by default); the ratios use the medians. What the first scene of a process costs is
// start-up: bench_startup measures it in fresh processes.
#include "app_dialogs.h"
#include "bench_report.h"
#include "kelvo_ui.h"
#include "link_opener.h"
#include "qml_dialog_service.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

QQmlEngine &engine()
{
    static QQmlEngine *e = [] {
        auto *created = new QQmlEngine;
        KelvoUi::prepareEngine(*created);
        return created;
    }();
    return *e;
}

std::unique_ptr<QQuickView> makeView(const QByteArray &qml, QQuickItem **rootOut = nullptr)
{
    auto view = std::make_unique<QQuickView>(&engine(), nullptr);
    QQmlComponent component(&engine());
    component.setData(qml, QUrl(QStringLiteral("qrc:/bench/Scene.qml")));
    auto *root = qobject_cast<QQuickItem *>(component.create());
    if (!root)
        qFatal("%s", qPrintable(component.errorString()));
    root->setParent(view.get());
    root->setParentItem(view->contentItem());
    view->resize(393, 752);
    view->show();
    if (rootOut)
        *rootOut = root;
    return view;
}

const QByteArray kBare = "import QtQuick\nRectangle { width: 393; height: 752; color: \"#062E6F\"\n"
                         " Column { y: 81; spacing: 10; Repeater { model: 10; Rectangle { width: 393; height: 50; "
                         "color: \"#C3C3C3\" } } } }\n";
const QByteArray kButtons =
    "import QtQuick\nimport Kelvo.Controls\nRectangle { width: 393; height: 752; color: AppTheme.surface\n"
    " AppHeader { width: 393 }\n"
    " Column { y: 81; spacing: 10; Repeater { model: 10; PixelActionButton { width: 393; height: 50;"
    "   text: \"connect\"; action: () => {} } } } }\n";

void frameOf(benchmark::State &state, const QByteArray &qml)
{
    for (auto _ : state) {
        auto view = makeView(qml);
        benchmark::DoNotOptimize(view->grabWindow());
    }
}

void BM_BareSceneFirstFrame(benchmark::State &state) { frameOf(state, kBare); }
void BM_PixelButtonsFirstFrame(benchmark::State &state) { frameOf(state, kButtons); }

// Opening an alert over a shown window until its first frame, then closing it.
void BM_AlertOpenToFrame(benchmark::State &state)
{
    QQuickItem *root = nullptr;
    auto view = makeView(kBare, &root);
    view->grabWindow();
    QmlDialogService service(engine(), root);
    for (auto _ : state) {
        PixelAlertRequest request;
        request.title = QStringLiteral("Delete this key?");
        request.message = QStringLiteral("This action cannot be undone");
        request.actions = AppDialogs::toActions({});
        auto task = service.showPixelAlert(request);
        benchmark::DoNotOptimize(view->grabWindow());
        root->childItems().last()->deleteLater();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

BENCHMARK(BM_BareSceneFirstFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixelButtonsFirstFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlertOpenToFrame)->Unit(benchmark::kMillisecond);

// What every benchmark shares, outside any timing: the engine with its modules and a frame of each
// scene (types compiled, fonts and pictures loaded, the scene graph's first use).
void prepareShared()
{
    for (const QByteArray &qml : {kBare, kButtons})
        makeView(qml)->grabWindow();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    std::vector<char *> args = benchreport::withDefaultFlags(
        argc, argv, {"--benchmark_enable_random_interleaving=true", "--benchmark_repetitions=5"});
    int count = int(args.size()) - 1;
    benchmark::Initialize(&count, args.data());
    prepareShared();
    benchreport::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nMedians: pixel buttons' first frame x%.2f the bare scene's; an alert over a shown window x%.2f\n",
                reporter.ratio("BM_PixelButtonsFirstFrame", "BM_BareSceneFirstFrame"),
                reporter.ratio("BM_AlertOpenToFrame", "BM_BareSceneFirstFrame"));
    benchmark::Shutdown();
    return 0;
}
