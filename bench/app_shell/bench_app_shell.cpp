// Start-up to first frame (software renderer, offscreen), against a bare Qt Quick window:
//   build/release/bench/app_shell/bench_app_shell
// The shell case runs the whole start-up (log, container, window and tray, helper library lookup,
// keys and settings holders) and the root view's first frame; the data folder is a test folder and
// the service addresses are loopback ones (loopback_settings.h), so nothing is looked up outside.
//
// These are warm starts: one start of each kind runs before anything is timed (Qt Quick's plugins,
// the QML types, fonts and the scene graph are then loaded, as on every start but the first of a
// process), and the two benchmarks run interleaved, five repetitions in a random order by default;
// the ratio uses the medians. A user's start is a cold one, in a fresh process: bench_startup
// measures that, against a bare window started the same way.
#include "app/app_shell.h"
#include "app/bootstrap.h"
#include "bench_report.h"
#include "core/config/app_config.h"
#include "core/utils/logger.h"
#include "loopback_settings.h"
#include "platform/kelvo_dll.h"
#include "presentation/providers/di/providers.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

const QByteArray kBareWindow = "import QtQuick\nWindow { width: 393; height: 752; visible: true; color: \"#062E6F\"\n"
                               " Text { anchors.centerIn: parent; text: \"Kelvo VPN\"; color: \"white\" } }\n";

// Resident memory in KiB (Linux).
long residentKiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * 4 : 0;
}

template <class T> T run(QCoro::Task<T> &&task)
{
    QEventLoop loop;
    std::optional<T> result;
    auto runner = [&]() -> QCoro::Task<> {
        result = co_await std::move(task);
        loop.quit();
    }();
    if (!result)
        loop.exec();
    return std::move(*result);
}

void run(QCoro::Task<> &&task)
{
    run([](QCoro::Task<> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    }(std::move(task)));
}

void bareWindowFirstFrame()
{
    QQmlApplicationEngine engine;
    engine.loadData(kBareWindow);
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    benchmark::DoNotOptimize(window->grabWindow());
}

void shellStartToFirstFrame(const QString &store)
{
    ProviderContainer container;
    container.setDataDirectory(store);
    AppShell shell;
    run(bootstrap(container, shell));
    shell.attach(container);
    benchmark::DoNotOptimize(shell.window()->grabWindow());
}

// Resident memory a start leaves behind in the process (caches kept for the next start included).
void BM_BareWindowFirstFrame(benchmark::State &state)
{
    const long before = residentKiB();
    for (auto _ : state)
        bareWindowFirstFrame();
    state.counters["rss_growth_kib"] = double(residentKiB() - before);
}

void BM_ShellStartToFirstFrame(benchmark::State &state)
{
    QTemporaryDir store;
    const long before = residentKiB();
    for (auto _ : state) {
        shellStartToFirstFrame(store.path());
        state.PauseTiming();
        AppLogger::resetForTests();
        state.ResumeTiming();
    }
    state.counters["rss_growth_kib"] = double(residentKiB() - before);
}

BENCHMARK(BM_BareWindowFirstFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShellStartToFirstFrame)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    QStandardPaths::setTestModeEnabled(true);
    // The helper library, with its rule file in a folder of its own.
    QTemporaryDir firewall;
    qputenv("KELVO_DEVKIT_FIREWALL_STATE", firewall.filePath(QStringLiteral("state.txt")).toUtf8());
    KelvoDll::setLibraryPathForTests(QStringLiteral(KELVO_HELPER_LIBRARY));
    // Start-up logs every line to the debug output too; keep the report readable.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Kelvo"));
    QApplication::setApplicationName(QStringLiteral("Kelvo VPN Bench"));
    ProgramSettings::setInstance(loopback::programSettings());
    std::vector<char *> args = benchreport::withDefaultFlags(
        argc, argv, {"--benchmark_enable_random_interleaving=true", "--benchmark_repetitions=5"});
    int count = int(args.size()) - 1;
    benchmark::Initialize(&count, args.data());
    // One start of each kind outside the timing: what every later start in this process finds loaded.
    {
        QTemporaryDir store;
        bareWindowFirstFrame();
        shellStartToFirstFrame(store.path());
        AppLogger::resetForTests();
    }
    benchreport::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nWarm start to first frame (medians): the shell x%.2f the bare window; cold starts: bench_startup\n",
                reporter.ratio("BM_ShellStartToFirstFrame", "BM_BareWindowFirstFrame"));
    benchmark::Shutdown();
    return 0;
}
