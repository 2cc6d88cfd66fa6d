// The connection controller while connected.
//
// BM_MeasurementCycle: one delay-measurement cycle (xray's answer already in memory) for a key of n
// servers: the delays mapped onto the keys state by server link, the whitelist rule, the state
// replacements. Baseline from the same run: the keys state's own delay merge of the same answer.
//
// BM_IdleWhileConnected: CPU time of this process (children excluded) over a wall-clock span while
// connected through the devkit's xray and sing-box, with a key of 1,000 servers and the production
// 5-second cycle over xray's gRPC API (the module from the build's bin/, as the client loads it);
// baseline: the same span of an idle event loop without a connection. A cycle whose delay fetch fails
// fails the benchmark: a figure without the polling it names would look cheaper than the real thing.
// It also reports the resident memory connecting added, by where it lies (/proc/self/smaps): run it
// alone (--benchmark_filter=IdleWhileConnected) so no earlier benchmark's freed memory is reused.
// The capture program's traffic stream (the speed figures) runs all the while.
//
// BM_ReconnectLatency: from xray's death (SIGKILL) to "CONNECTED" again, with the production back-off and
// settle time; baseline: one ordinary connect to "CONNECTED" in the same run.

#include "core/utils/logger.h"
#include "data/datasources/local/storage_datasource.h"
#include "domain/repositories/vpn_keys_repository.h"
#include "platform/stale_adapters.h"
#include "platform/vpn_service_impl.h"
#include "presentation/providers/split_tunneling/split_tunneling_provider.h"
#include "presentation/providers/vpn/connection_provider.h"
#include "presentation/providers/vpn/vpn_keys_provider.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

#include <QElapsedTimer>

#include <map>
#include <string>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

class ListedKeys : public VpnKeysRepository
{
public:
    ListedKeys() = default;
    explicit ListedKeys(VpnKey key)
        : keys{std::move(key)}
    {
    }
    QList<VpnKey> keys;
    QCoro::Task<QList<VpnKey>> getKeys() override { co_return QList<VpnKey>(keys); }
    QCoro::Task<Result<VpnKey>> addKey(QString, std::optional<QString>) override
    {
        co_return Result<VpnKey>(std::unexpected(Failure(Failure::Kind::unknown, QString())));
    }
    QCoro::Task<bool> isDuplicate(QString) override { co_return false; }
    QCoro::Task<> updateKey(VpnKey) override { co_return; }
    QCoro::Task<> deleteKey(QString) override { co_return; }
    QCoro::Task<Result<VpnKey>> refreshKey(VpnKey key) override { co_return Result<VpnKey>(key); }
};

// Publishes "CONNECTED" / "DISCONNECTED" on request; nothing runs.
class SilentService : public VpnService
{
public:
    QCoro::Task<bool> checkVpnPermission() override { co_return true; }
    QCoro::Task<> connect(ConnectMode, VpnKey, SplitTunnelingConfig) override { co_return; }
    QCoro::Task<> disconnect() override { co_return; }
    QCoro::Task<> changeLocation() override { co_return; }
    void publish(const QVariantMap &e) { Q_EMIT stateEvent(e); }
};

class AnsweringXray : public XrayApiAccess
{
public:
    QHash<QString, qint64> delays;
    QCoro::Task<QHash<QString, qint64>> fetchDelays(int) override { co_return QHash<QString, qint64>(delays); }
    QCoro::Task<> overrideTarget(int, QString) override { co_return; }
};

// xray's gRPC API as the client uses it, counting how its delay fetches end.
class CountingXray : public XrayApiAccess
{
public:
    explicit CountingXray(std::unique_ptr<XrayApiAccess> api)
        : m_api(std::move(api))
    {
    }
    int answered = 0; // with at least one delay
    int failed = 0;
    QString lastFailure;

    QCoro::Task<QHash<QString, qint64>> fetchDelays(int apiPort) override
    {
        try {
            QHash<QString, qint64> delays = co_await m_api->fetchDelays(apiPort);
            if (delays.isEmpty()) {
                ++failed;
                lastFailure = QStringLiteral("no delays in the answer");
            } else {
                ++answered;
            }
            co_return delays;
        } catch (const std::exception &e) {
            ++failed;
            lastFailure = QString::fromUtf8(e.what());
            throw;
        }
    }
    QCoro::Task<> overrideTarget(int apiPort, QString target) override
    {
        co_await m_api->overrideTarget(apiPort, std::move(target));
    }

private:
    std::unique_ptr<XrayApiAccess> m_api;
};

class NoStaleAdapters : public StaleAdapters
{
public:
    QCoro::Task<int> count() override { co_return 0; }
    QCoro::Task<> remove() override { co_return; }
};

// n servers, every tenth a whitelist one, all on `port` of the loopback address.
VpnKey keyOf(int n, quint16 port = 1)
{
    VpnKey key;
    key.id = QStringLiteral("key-1");
    key.title = key.id;
    for (int i = 1; i <= n; ++i) {
        VlessStatic s;
        s.tag = QStringLiteral("vless-out-%1").arg(i);
        s.staticLink = QStringLiteral("vless://server-%1").arg(i);
        s.title = i % 10 == 0 ? QStringLiteral("Server %1 [белые списки]").arg(i) : QStringLiteral("Server %1").arg(i);
        s.address = QStringLiteral("127.0.0.1");
        s.port = port;
        s.uuid = QStringLiteral("0b6f8c1e-4d2a-4a57-9a31-000000000000");
        s.publicKey = QStringLiteral("pk");
        s.shortId = QStringLiteral("01");
        s.sni = QStringLiteral("www.example.com");
        key.vlessStatics.push_back(s);
    }
    return key;
}

QHash<QString, qint64> delaysOf(int n)
{
    QHash<QString, qint64> delays;
    for (int i = 1; i <= n; ++i)
        delays.insert(QStringLiteral("vless-out-%1").arg(i), i % 3 == 0 ? 99999999 : 40 + i % 200);
    return delays;
}

struct Controller {
    QTemporaryDir dir;
    ListedKeys repository;
    StorageDataSourceImpl storage{dir.path()};
    VpnKeysNotifier keys{repository, storage, VpnKeysNotifier::Timing{1h, 1h}};
    SplitTunnelingNotifier split{storage};
    SilentService service;
    AnsweringXray *xray = new AnsweringXray;
    ConnectionNotifier controller{service, keys, split, std::unique_ptr<XrayApiAccess>(xray),
                                  ConnectionNotifier::Timing{1h, 5s, 1h}};

    // The key is in the repository before the keys state loads it.
    explicit Controller(int n)
        : repository(keyOf(n))
    {
        QCoro::waitFor(keys.loaded());
        xray->delays = delaysOf(n);
        QCoro::waitFor(controller.connect(repository.keys.first()));
        QCoro::waitFor(controller.resetLocationToAuto()); // automatic choice: the whitelist rule runs in full
    }
};

void BM_KeysDelayMergeBaseline(benchmark::State &state)
{
    Controller c(int(state.range(0)));
    for (auto _ : state)
        c.keys.updatePings(QStringLiteral("key-1"), c.xray->delays);
    state.SetComplexityN(state.range(0));
}

void BM_MeasurementCycle(benchmark::State &state)
{
    Controller c(int(state.range(0)));
    int cycles = 0;
    QObject::connect(&c.controller, &ConnectionNotifier::pingCycleFinished, [&] { ++cycles; });
    for (auto _ : state) {
        // A new connection of the same key runs one cycle at once (the answer is in memory).
        c.service.publish({{QStringLiteral("status"), QStringLiteral("CONNECTED")}, {QStringLiteral("apiPort"), 1}});
    }
    if (cycles != state.iterations() || !c.keys.state().keys.value(0).vlessStatics.value(0).ping)
        state.SkipWithError("a cycle did not finish or measured nothing");
    state.SetComplexityN(state.range(0));
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void runLoopFor(std::chrono::milliseconds span)
{
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
}

// Resident memory of this process in KiB by where it lies: the libraries the xray API module brings
// (gRPC with abseil, protobuf, crypto), Qt's network library, the module itself, the heap (the
// allocator's arenas and other anonymous memory) and the rest.
std::map<std::string, double> residentByPlace()
{
    std::map<std::string, double> kib;
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return kib;
    std::string place = "other";
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        const QList<QByteArray> fields = line.simplified().split(' ');
        // A mapping's first line starts with its address range; its fields' lines with "Name:".
        if (!fields[0].endsWith(':')) {
            const QByteArray path = fields.size() > 5 ? fields[5] : QByteArray();
            const QByteArray file = path.mid(path.lastIndexOf('/') + 1);
            if (file.startsWith("libgrpc") || file.startsWith("libgpr") || file.startsWith("libupb")
                || file.startsWith("libabsl") || file.startsWith("libaddress_sorting") || file.startsWith("libre2")
                || file.startsWith("libcares"))
                place = "grpc";
            else if (file.startsWith("libprotobuf"))
                place = "protobuf";
            else if (file.startsWith("libcrypto") || file.startsWith("libssl"))
                place = "crypto";
            else if (file.startsWith("libQt6Network"))
                place = "qt_network";
            else if (file == kelvoXrayGrpcModuleFile)
                place = "xray_api_module";
            else if (path.isEmpty() || path == "[heap]")
                place = "heap";
            else
                place = "other";
        } else if (line.startsWith("Rss:")) {
            kib[place] += line.mid(4).trimmed().split(' ').value(0).toDouble();
        }
    }
    return kib;
}

// The key's servers: a process of its own that accepts every connection on one loopback port and
// closes it, so that xray's delay probes find them and their cost is not counted as this process's.
struct ServersProcess {
    quint16 port = 0;
    pid_t pid = -1;

    ServersProcess()
    {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || listen(fd, SOMAXCONN) != 0 || getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
            if (fd >= 0)
                close(fd);
            return;
        }
        pid = fork();
        if (pid == 0) {
            for (;;) {
                const int client = accept(fd, nullptr, nullptr);
                if (client >= 0)
                    close(client);
            }
        }
        close(fd);
        if (pid > 0)
            port = ntohs(address.sin_port);
    }
    ~ServersProcess()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

void BM_IdleLoopBaseline(benchmark::State &state)
{
    const auto span = std::chrono::seconds(state.range(0));
    for (auto _ : state) {
        const double before = cpuSeconds();
        runLoopFor(span);
        state.counters["cpu_percent_of_core"] = 100.0 * (cpuSeconds() - before) / double(span.count());
    }
}

// The VPN service over the devkit's xray and sing-box, keeping its files in `dataDir`.
VpnServiceOptions standInOptions(const QString &dataDir)
{
    VpnServiceOptions o;
    o.xrayProgram = QStringLiteral(KELVO_BINARY_DIR "/devkit/xray/xray");
    o.singBoxProgram = QStringLiteral(KELVO_BINARY_DIR "/devkit/sing-box/sing-box");
    o.staleAdapters = std::make_shared<NoStaleAdapters>();
    o.dataDir = [dataDir]() -> QCoro::Task<QString> { co_return dataDir; };
    o.permission = [] { return true; };
    o.assignToJobObject = [](qint64) {};
    o.stopSingBox = [] {};
    o.probeUrl = QStringLiteral("http://127.0.0.1/generate_204");
    return o;
}

void BM_IdleWhileConnected(benchmark::State &state)
{
    const auto span = std::chrono::seconds(state.range(0));
    const ServersProcess servers; // every server of the key answers there
    if (!servers.port) {
        state.SkipWithError("no listener for the servers");
        return;
    }
    QTemporaryDir dir;
    const VpnServiceOptions o = standInOptions(dir.path());
    VpnServiceImpl service(o);
    ListedKeys repository;
    repository.keys = {keyOf(1000, servers.port)};
    StorageDataSourceImpl storage(dir.path());
    VpnKeysNotifier keys(repository, storage, VpnKeysNotifier::Timing{1h, 1h});
    QCoro::waitFor(keys.loaded());
    SplitTunnelingNotifier split(storage);
    auto *xray = new CountingXray(XrayApiAccess::overGrpc());
    // Production timing.
    ConnectionNotifier controller(service, keys, split, std::unique_ptr<XrayApiAccess>(xray),
                                  ConnectionNotifier::Timing{}, QUrl(o.probeUrl));
    const std::map<std::string, double> residentBefore = residentByPlace();
    QCoro::waitFor(controller.connect(repository.keys.first()));
    if (controller.state().status != VpnConnectionStatus::connected) {
        state.SkipWithError("not connected");
        return;
    }
    int cycles = 0;
    QObject::connect(&controller, &ConnectionNotifier::pingCycleFinished, [&] { ++cycles; });
    for (auto _ : state) {
        const double before = cpuSeconds();
        runLoopFor(span);
        state.counters["cpu_percent_of_core"] = 100.0 * (cpuSeconds() - before) / double(span.count());
    }
    state.counters["cycles"] = cycles;
    double added = 0;
    for (const auto &[place, kib] : residentByPlace()) {
        const auto before = residentBefore.find(place);
        const double mib = (kib - (before == residentBefore.end() ? 0.0 : before->second)) / 1024.0;
        state.counters["added_MiB_" + place] = mib;
        added += mib;
    }
    state.counters["added_MiB"] = added;
    QCoro::waitFor(controller.disconnect());
    if (cycles == 0 || xray->failed > 0) {
        const std::string reason = QStringLiteral("%1 of %2 delay fetches failed (%3)")
                                       .arg(xray->failed)
                                       .arg(xray->failed + xray->answered)
                                       .arg(cycles == 0 ? QStringLiteral("no cycle ran") : xray->lastFailure)
                                       .toStdString();
        state.SkipWithError(reason.c_str());
    }
}

// The real service over the devkit's programs, for one key of 10 servers answering on `serverPort`.
struct RealConnection {
    explicit RealConnection(quint16 serverPort)
    {
        service = std::make_unique<VpnServiceImpl>(standInOptions(dir.path()));
        repository.keys = {keyOf(10, serverPort)};
        QCoro::waitFor(keys.loaded());
        // A probe that answers 204, checked often: a connection counts as good again soon after it is
        // back, so each death starts from the first back-off step, as a user's rare drops do.
        probe.listen(QHostAddress::LocalHost);
        QObject::connect(&probe, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = probe.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    socket->readAll();
                    socket->write("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    socket->disconnectFromHost();
                });
        });
        const QUrl probeUrl(QStringLiteral("http://127.0.0.1:%1/generate_204").arg(probe.serverPort()));
        controller = std::make_unique<ConnectionNotifier>(*service, keys, split, XrayApiAccess::overGrpc(),
                                                          ConnectionNotifier::Timing{200ms, 5s, 5s}, probeUrl);
    }
    bool waitFor(VpnConnectionStatus status, std::chrono::milliseconds limit)
    {
        QElapsedTimer t;
        t.start();
        while (controller->state().status != status && t.elapsed() < limit.count())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        return controller->state().status == status;
    }

    QTemporaryDir dir;
    QTcpServer probe;
    ListedKeys repository;
    StorageDataSourceImpl storage{dir.path()};
    VpnKeysNotifier keys{repository, storage, VpnKeysNotifier::Timing{1h, 1h}};
    SplitTunnelingNotifier split{storage};
    std::unique_ptr<VpnServiceImpl> service;
    std::unique_ptr<ConnectionNotifier> controller;
};

void BM_ConnectLatencyBaseline(benchmark::State &state)
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    RealConnection c(server.serverPort());
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        QCoro::waitFor(c.controller->connect(c.repository.keys.first()));
        if (c.controller->state().status != VpnConnectionStatus::connected) {
            state.SkipWithError("not connected");
            return;
        }
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        state.PauseTiming();
        QCoro::waitFor(c.controller->disconnect());
        state.ResumeTiming();
    }
}

void BM_ReconnectLatency(benchmark::State &state)
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    RealConnection c(server.serverPort());
    QCoro::waitFor(c.controller->connect(c.repository.keys.first()));
    int checks = 0;
    QObject::connect(c.controller.get(), &ConnectionNotifier::connectionCheckFinished, [&checks] { ++checks; });
    for (auto _ : state) {
        state.PauseTiming();
        // A check of this connection answered (isAlive alone may still be the last one's).
        const int before = checks;
        QElapsedTimer settled;
        settled.start();
        while ((checks < before + 2 || !c.controller->state().isAlive) && settled.elapsed() < 10'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        state.ResumeTiming();
        if (c.controller->state().status != VpnConnectionStatus::connected || !c.controller->state().isAlive) {
            state.SkipWithError("not connected");
            return;
        }
        QElapsedTimer t;
        t.start();
        ::kill(pid_t(c.service->xrayPid()), SIGKILL);
        if (!c.waitFor(VpnConnectionStatus::disconnected, 5s) || !c.waitFor(VpnConnectionStatus::connected, 20s)) {
            state.SkipWithError("did not reconnect");
            return;
        }
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
    QCoro::waitFor(c.controller->disconnect());
}

BENCHMARK(BM_KeysDelayMergeBaseline)->RangeMultiplier(10)->Arg(100)->Arg(1000)->Arg(5000)->Complexity();
BENCHMARK(BM_MeasurementCycle)->Arg(100)->Arg(1000)->Arg(5000)->Complexity();
BENCHMARK(BM_IdleLoopBaseline)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleWhileConnected)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ConnectLatencyBaseline)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReconnectLatency)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir logDir;
    AppLogger::initializeAt(logDir.filePath(QStringLiteral("app.log")));
    // The module is built beside the client, not beside the benchmarks.
    XrayApiAccess::setModuleFolder(QStringLiteral(KELVO_BINARY_DIR "/bin"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
