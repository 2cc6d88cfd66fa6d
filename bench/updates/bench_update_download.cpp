// The updater's HTTPS source against curl: the same file from the devkit service over HTTPS on
// loopback, downloaded to a file by the client's transport (streaming mode, as the updater uses it)
// and by curl, runs alternating, in the same run:
//
//   build/release/bench/updates/bench_update_download [--runs N] [--sizes MB,MB]
//
// Each client download runs in a process of its own, so its peak resident memory (VmHWM) belongs to
// that download alone: the figure should not grow with the file's size. The summary gives the median
// throughput of each side, the ratio client/curl for each size and the client's peak memory.
// Not a Google Benchmark executable: each sample is a whole download, timed from outside.

#include "data/datasources/remote/http_client.h"
#include "devkit_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double peakMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Child: one streaming download; prints "<seconds> <bytes> <peak MiB>".
int child(const QString &url, const QString &ca, const QString &out)
{
    HttpOptions options;
    options.extraCaFile = ca;
    options.connectTimeout = std::chrono::seconds(15);
    options.receiveTimeout = std::chrono::seconds(30);
    HttpClient http(options);
    QFile file(out);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 2;
    int rc = 0;
    QElapsedTimer timer;
    timer.start();
    auto run = [&]() -> QCoro::Task<> {
        try {
            HttpRequest request;
            request.url = QUrl(url);
            request.sink = &file;
            co_await http.send(request);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "download failed: %s\n", e.what());
            rc = 3;
        }
        QCoreApplication::exit(rc);
    };
    QMetaObject::invokeMethod(
        qApp, [&] { run(); }, Qt::QueuedConnection);
    QCoreApplication::exec();
    file.flush();
    std::printf("%f %lld %f\n", timer.nsecsElapsed() / 1e9, file.size(), peakMiB());
    return rc;
}

struct Sample {
    double seconds = 0;
    qint64 bytes = 0;
    double peak = 0;
};

bool runChild(const QString &url, const QString &out, Sample &s)
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), url, DevkitService::caFile(), out});
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "client run failed: %s\n", p.readAllStandardError().constData());
        return false;
    }
    const QList<QByteArray> f = p.readAllStandardOutput().trimmed().split(' ');
    if (f.size() != 3)
        return false;
    s = {f[0].toDouble(), f[1].toLongLong(), f[2].toDouble()};
    return true;
}

bool runCurl(const QString &url, const QString &out, Sample &s)
{
    QProcess p;
    QElapsedTimer timer;
    timer.start();
    p.start(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("--cacert"), DevkitService::caFile(),
                                     QStringLiteral("-o"), out, url});
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "curl failed: %s\n", p.readAllStandardError().constData());
        return false;
    }
    s = {timer.nsecsElapsed() / 1e9, QFileInfo(out).size(), 0};
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == QLatin1String("--child"))
        return child(args[2], args[3], args[4]);

    int runs = 3;
    QList<int> sizes{20, 200};
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--runs"))
            runs = std::max(1, args[i + 1].toInt());
        if (args[i] == QLatin1String("--sizes")) {
            sizes.clear();
            for (const QString &mb : args[i + 1].split(QLatin1Char(',')))
                sizes << mb.toInt();
        }
    }

    const QString address = QStringLiteral("127.0.0.2");
    DevkitService service(DevkitService::Options{{address}, {address}});
    if (!service.isRunning()) {
        std::fprintf(stderr, "the devkit service did not start\n");
        return 1;
    }
    QTemporaryDir dir;
    std::printf("%-8s %12s %12s %8s %14s\n", "size", "client MB/s", "curl MB/s", "ratio", "client peak MiB");
    for (int mb : sizes) {
        const std::string name = "bench-" + std::to_string(mb) + ".bin";
        service.patchState({{"files", {{name, {{"size", qint64(mb) * 1024 * 1024}}}}}});
        const QString url = service.httpsUrl(address, QStringLiteral("/files/") + QString::fromStdString(name));
        std::vector<double> client, curl, peaks;
        for (int r = 0; r < runs; ++r) {
            Sample c, k;
            if (!runChild(url, dir.filePath(QStringLiteral("client.bin")), c)
                || !runCurl(url, dir.filePath(QStringLiteral("curl.bin")), k))
                return 1;
            if (c.bytes != qint64(mb) * 1024 * 1024 || k.bytes != c.bytes) {
                std::fprintf(stderr, "sizes differ: client %lld, curl %lld\n", c.bytes, k.bytes);
                return 1;
            }
            client.push_back(c.bytes / 1048576.0 / c.seconds);
            curl.push_back(k.bytes / 1048576.0 / k.seconds);
            peaks.push_back(c.peak);
        }
        const double ratio = median(client) / median(curl);
        std::printf("%-8s %12.1f %12.1f %8.2f %14.1f\n", (std::to_string(mb) + " MB").c_str(), median(client),
                    median(curl), ratio, *std::max_element(peaks.begin(), peaks.end()));
    }
    return 0;
}
