// Keys at rest and in memory: reading the stored list (JSON text -> records) and merging measured
// delays into a key (done every 5 s while connected, on the event loop). Each figure has a baseline
// from the same run: the bare JSON parse of the same text, and a plain copy of the same key list.
// Times are wall-clock times (UseRealTime), and bytes per second come from them: the store file is
// decoded on a worker thread while the calling thread waits, so its processor time says nothing.

#include "core/utils/vless_parser.h"
#include "data/datasources/local/storage_datasource.h"
#include "data/datasources/remote/api_client.h"
#include "data/repositories/vpn_keys_repository_impl.h"
#include "presentation/providers/vpn/vpn_keys_provider.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

namespace {

QString link(int key, int server)
{
    return QStringLiteral("vless://"
                          "0b6f8c1e-4d2a-4a57-9a31-%1@s%2.k%3.example:443?security=reality&pbk="
                          "F7Zzs5evz6n6EPxLbf4h1HjcoNGD2B7ZA8So-Ok2-A0&sid=01"
                          "&sni=www.example.com&fp=chrome&type=tcp#Germany%20%2")
        .arg(key * 1000 + server, 12, 10, QLatin1Char('0'))
        .arg(server)
        .arg(key);
}

// A store with `keys` keys of `servers` servers each.
struct Store {
    QTemporaryDir dir;
    QByteArray text;

    Store(int keys, int servers)
    {
        std::vector<Json> objects;
        for (int k = 0; k < keys; ++k) {
            QStringList body;
            for (int s = 0; s < servers; ++s)
                body << link(k, s);
            VpnKey key;
            key.id = QStringLiteral("key-%1").arg(k);
            key.title = key.id;
            key.subscriptionLink = QStringLiteral("https://sub.example/%1").arg(k);
            key.vlessStatics = VlessParser::parseSubscription(body.join(QLatin1Char('\n')));
            key.addedAt = key.updatedAt = QDateTime::currentDateTime();
            objects.push_back(key.toJson());
        }
        StorageDataSourceImpl storage(dir.path());
        QCoro::waitFor(storage.setJsonList(QStringLiteral("vpn-keys-new"), objects));
        QFile f(storage.filePath());
        f.open(QIODevice::ReadOnly);
        text = f.readAll();
    }
};

void BM_StoreJsonParseBaseline(benchmark::State &state)
{
    Store store(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        auto outer = json::parse(store.text);
        auto inner = json::parse(QString::fromStdString((*outer)["vpn-keys-new"].get<std::string>()));
        benchmark::DoNotOptimize(inner);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * store.text.size());
}

// The nesting check json::parse runs on outside text before parsing it, alone, on the same store text:
// its share of BM_StoreJsonParseBaseline is what the depth bound costs.
void BM_NestingCheck(benchmark::State &state)
{
    Store store(int(state.range(0)), int(state.range(1)));
    for (auto _ : state)
        benchmark::DoNotOptimize(json::nestsDeeperThan(store.text.constBegin(), store.text.constEnd(), json::maxDepth));
    state.SetBytesProcessed(int64_t(state.iterations()) * store.text.size());
}

void BM_GetKeys(benchmark::State &state)
{
    Store store(int(state.range(0)), int(state.range(1)));
    const ProgramSettings settings = ProgramSettings::load(QString());
    ApiClient api(settings);
    for (auto _ : state) {
        StorageDataSourceImpl storage(store.dir.path()); // a cold store: file read included
        VpnKeysRepositoryImpl repository(storage, api, settings);
        auto keys = QCoro::waitFor(repository.getKeys());
        benchmark::DoNotOptimize(keys);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * store.text.size());
}

void BM_KeyListCopyBaseline(benchmark::State &state)
{
    Store store(1, int(state.range(0)));
    StorageDataSourceImpl storage(store.dir.path());
    const ProgramSettings settings = ProgramSettings::load(QString());
    ApiClient api(settings);
    VpnKeysRepositoryImpl repository(storage, api, settings);
    const QList<VpnKey> keys = QCoro::waitFor(repository.getKeys());
    for (auto _ : state) {
        QList<VpnKey> copy = keys;
        copy.detach();
        copy[0].vlessStatics.detach();
        benchmark::DoNotOptimize(copy);
    }
}

void BM_UpdatePings(benchmark::State &state)
{
    const int servers = int(state.range(0));
    Store store(1, servers);
    StorageDataSourceImpl storage(store.dir.path());
    const ProgramSettings settings = ProgramSettings::load(QString());
    ApiClient api(settings);
    VpnKeysRepositoryImpl repository(storage, api, settings);
    VpnKeysNotifier notifier(repository, storage,
                             VpnKeysNotifier::Timing{std::chrono::hours(1), std::chrono::hours(1)});
    QCoro::waitFor(notifier.loaded());
    QHash<QString, qint64> delays;
    for (int s = 0; s < servers; ++s)
        delays.insert(QStringLiteral("vless-out-%1").arg(s), 40 + s);
    // A follower as every screen is one: it keeps the key it shows until the next change.
    VpnKey shown;
    QObject::connect(&notifier, &StateNotifierBase::stateChanged, [&] { shown = notifier.state().keys.value(0); });
    std::optional<int> firstPing;
    for (auto _ : state) {
        notifier.updatePings(QStringLiteral("key-0"), delays);
        firstPing = shown.vlessStatics.value(0).ping;
    }
    if (!firstPing)
        state.SkipWithError("the follower never saw a measured delay");
}

} // namespace

BENCHMARK(BM_StoreJsonParseBaseline)->Args({20, 20})->Args({100, 50})->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NestingCheck)->Args({20, 20})->Args({100, 50})->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetKeys)->Args({20, 20})->Args({100, 50})->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyListCopyBaseline)->Arg(50)->Arg(500)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdatePings)->Arg(50)->Arg(500)->UseRealTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
