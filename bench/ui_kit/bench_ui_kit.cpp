// Frame cost of the pixel look (software renderer, offscreen), as ratios against a bare scene:
//   QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software build/dev/bench/ui_kit/bench_ui_kit
#include "app_dialogs.h"
#include "kelvo_ui.h"
#include "link_opener.h"
#include "qml_dialog_service.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <benchmark/benchmark.h>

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

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
