// The connection engine against the devkit stand-ins:
//  - connect → "CONNECTED" (the iteration time), split into the work before the one-second settle the
//    service waits (start_ms: configs written, both programs started and tied to the client) and the
//    settle as it really elapsed (wait_ms: from the last program tied to "CONNECTED"; its timer is a
//    coarse one and may end a little early or late);
//  - 100 connect/disconnect cycles, with the descriptors, programs and ports in 13000-14000 counted
//    before and after (each counter must stay 0).
#include "core/utils/network_utils.h"
#include "platform/kelvo_dll.h"
#include "platform/vpn_service_impl.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

#include <functional>

namespace {

const QString kBin = QStringLiteral(KELVO_BINARY_DIR);

// Reports zero stale adapters and removes none, so a connect in this benchmark leaves the
// machine's own network adapters alone.
class NoAdapters final : public StaleAdapters
{
public:
    QCoro::Task<int> count() override { co_return 0; }
    QCoro::Task<> remove() override { co_return; }
};

// Blocks until the task ends by spinning a local event loop, which keeps timers, sockets and
// process events running meanwhile. An exception from the task ends the whole program through
// qFatal, so no figure is reported for a failed connect or disconnect.
void run(QCoro::Task<> &&task)
{
    QEventLoop loop;
    bool done = false;
    // The closure has a name because the coroutine reaches its captures through it: a temporary
    // lambda would be gone by the time a suspended task resumes.
    auto wrap = [&]() -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (const std::exception &e) {
            qFatal("engine bench: %s", e.what());
        }
        done = true;
        loop.quit();
    };
    auto t = wrap();
    // A task that finishes without suspending has already called quit() on a loop that was not
    // running, which has no effect. Entering exec() then would wait forever.
    if (!done)
        loop.exec();
}

// `started` runs after each program is started and tied to the client (xray is the last one).
std::unique_ptr<VpnServiceImpl> makeService(const QString &dataDir, std::chrono::milliseconds settle,
                                            std::function<void()> started = {})
{
    VpnServiceOptions o;
    o.xrayProgram = kBin + QStringLiteral("/devkit/xray/xray");
    o.singBoxProgram = kBin + QStringLiteral("/devkit/sing-box/sing-box");
    o.staleAdapters = std::make_shared<NoAdapters>();
    o.dataDir = [dataDir]() -> QCoro::Task<QString> { co_return dataDir; };
    // The callback comes after the helper call, so a time taken in it includes tying the program
    // to the client.
    o.assignToJobObject = [started = std::move(started)](qint64 pid) {
        KelvoDll::assignToJobObject(pid);
        if (started)
            started();
    };
    o.stopSingBox = [] { KelvoDll::stopSingBox(); };
    o.settleTime = settle;
    o.probeUrl = QStringLiteral("http://127.0.0.1/generate_204");
    return std::make_unique<VpnServiceImpl>(std::move(o));
}

VpnKey benchKey()
{
    VlessStatic s;
    s.staticLink = QStringLiteral("vless://u@127.0.0.1:9");
    s.tag = QStringLiteral("vless-out-0");
    s.title = QStringLiteral("Germany");
    s.address = QStringLiteral("127.0.0.1");
    s.port = 9;
    s.uuid = QStringLiteral("11111111-2222-4333-8444-555555555555");
    VpnKey k;
    k.id = QStringLiteral("bench");
    k.vlessStatics = {s};
    return k;
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System).size());
}

// Counts live direct children of this process whose executable is xray or sing-box. Entries
// without a readable stat file, such as a process that has just ended, are skipped.
int childPrograms()
{
    int n = 0;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The program name stands in parentheses and may itself hold spaces or brackets, so fields
        // are split only after the last one. "4711 (sing-box) S 4700 ..." leaves "S" (state) and
        // "4700" (parent) as the first two.
        const qsizetype close = text.lastIndexOf(')');
        const QList<QByteArray> rest = text.mid(close + 2).split(' ');
        // State Z is a program that has exited but is not yet reaped; it no longer runs and is not
        // counted.
        if (rest.size() > 1 && rest[0] != "Z" && rest[1].toLongLong() == QCoreApplication::applicationPid()) {
            const QString exe =
                QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/") + entry + QStringLiteral("/exe"))).fileName();
            n += exe == QLatin1String("xray") || exe == QLatin1String("sing-box");
        }
    }
    return n;
}

// Tries to listen on 51 consecutive loopback ports and counts the failures. Each probe closes at
// the end of its pass, so the scan keeps no port. Another process's port counts too, which is why
// callers compare two scans.
int heldPorts()
{
    int held = 0;
    for (int port = NetworkUtils::kFirstPort; port <= NetworkUtils::kFirstPort + 50; ++port) {
        QTcpServer probe;
        held += !probe.listen(QHostAddress::LocalHost, quint16(port));
    }
    return held;
}

void BM_ConnectToConnected(benchmark::State &state)
{
    QTemporaryDir dir;
    QElapsedTimer clock;
    // Each started program overwrites this, so after a connect it holds the time of the last one;
    // -1 means none was reported.
    qint64 lastStartedAt = -1;
    auto service =
        makeService(dir.path(), std::chrono::milliseconds(1000), [&] { lastStartedAt = clock.nsecsElapsed(); });
    qint64 connectedAt = -1;
    QObject::connect(
        service.get(), &VpnService::stateEvent, service.get(),
        [&](const QVariantMap &e) {
            if (e.value(VpnService::kStatus) == VpnService::kConnected)
                connectedAt = clock.nsecsElapsed();
        },
        Qt::DirectConnection);
    double startMs = 0;
    double waitMs = 0;
    for (auto _ : state) {
        // Without the reset, times from the previous iteration could pass the check below.
        lastStartedAt = connectedAt = -1;
        clock.start();
        run(service->connect(ConnectMode::vpn, benchKey(), SplitTunnelingConfig::off()));
        // The second test also catches a missing "CONNECTED", as -1 is below any start time.
        if (lastStartedAt < 0 || connectedAt < lastStartedAt) {
            state.SkipWithError("the service reported no start or no \"CONNECTED\"");
            break;
        }
        // With the last start at 40 ms and "CONNECTED" at 1,045 ms, the iteration counts 1.045 s,
        // start_ms gains 40 and wait_ms 1,005.
        state.SetIterationTime(double(connectedAt) / 1e9);
        startMs += double(lastStartedAt) / 1e6;
        waitMs += double(connectedAt - lastStartedAt) / 1e6;
        state.PauseTiming();
        run(service->disconnect());
        state.ResumeTiming();
    }
    state.counters["start_ms"] = startMs / double(state.iterations());
    state.counters["wait_ms"] = waitMs / double(state.iterations());
}
BENCHMARK(BM_ConnectToConnected)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_HundredCyclesLeaveNothing(benchmark::State &state)
{
    QTemporaryDir dir;
    // A settle of 100 ms instead of 1,000 keeps the waiting in 100 cycles near 10 s rather than
    // 100 s.
    auto service = makeService(dir.path(), std::chrono::milliseconds(100));
    // One cycle first, so lazily created resources (the helper's job keeper, Qt's network threads) are
    // not counted as leaks.
    run(service->connect(ConnectMode::vpn, benchKey(), SplitTunnelingConfig::off()));
    run(service->disconnect());
    const int fdsBefore = openDescriptors();
    const int portsBefore = heldPorts();
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            run(service->connect(ConnectMode::vpn, benchKey(), SplitTunnelingConfig::off()));
            run(service->disconnect());
        }
    }
    QCoreApplication::processEvents(); // deferred deletes of the finished processes
    // Runs after processEvents, since handling the pending events can itself queue deletions;
    // nullptr covers every receiver.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.counters["fds_left"] = openDescriptors() - fdsBefore;
    state.counters["programs_left"] = childPrograms();
    state.counters["ports_left"] = heldPorts() - portsBefore;
}
BENCHMARK(BM_HundredCyclesLeaveNothing)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Must precede the first connect, because the service's callbacks go through this library.
    KelvoDll::setLibraryPathForTests(kBin + QStringLiteral("/bin/lib_win/libkelvovpn.so"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
