// The client as a user starts it, against a bare Qt Quick window (bench_bare_window, built in the same
// tree), each run as its own process in the same run, offscreen with the software scene graph:
//
//   build/release/bench/startup/bench_startup [--runs N] [--idle SECONDS] [--client LABEL=PATH]...
//   build/release/bench/startup/bench_startup --write-store SERVERS FILE   (a store to profile by hand)
//
// - start to first frame: from starting the process to the first frame its render loop reports (the
//   scene graph's "qt.scenegraph.time.renderloop" line on standard error; the client shows its window
//   only once it has content, so that frame is what a user sees first);
// - peak memory: the process's high-water mark of resident memory (VmHWM) once it has settled, at
//   least 2.5 s after the first frame, so the client's splash has made way for the next screen;
// - idle CPU: processor time over IDLE seconds (60 by default) with the window open, all programs
//   side by side, after the same settling.
// Stores: none, one key of 1,000 servers and one key of 10,000 servers (plain keys, no subscription,
// so no network traffic). Every run gets a fresh home folder with a copy of its store. Runs of the
// programs alternate, so a busy moment of a shared machine hits all of them alike. Each client runs
// from a program folder of its own with loopback service addresses (loopback_settings.h), so nothing
// is looked up outside this machine. The summary gives medians with min-max and the ratios against
// the bare window; extra clients (--client, e.g. an older build) are measured beside the one built here.
// Not a Google Benchmark executable: each sample is a whole process, timed from outside.

#include "core/utils/json.h"
#include "core/utils/vless_parser.h"
#include "domain/entities/vpn_key.h"
#include "loopback_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

struct Program {
    QString label;
    QString path;
};

struct StoreCase {
    QString name;
    int servers = 0; // 0: no store at all
    QByteArray storeText;
};

// Realistic servers: REALITY over TCP, TLS over WebSocket, REALITY over xhttp, mixed titles.
QString serverLink(int i)
{
    static const char *const titles[] = {"%F0%9F%87%A9%F0%9F%87%AA%20Germany",
                                         "Finland",
                                         "%D0%9D%D0%B8%D0%B4%D0%B5%D1%80%D0%BB%D0%B0%D0%BD%D0%B4%D1%8B",
                                         "USA%20West",
                                         "Japan",
                                         "Poland%20%5BGaming%5D"};
    const QString uuid = QStringLiteral("%1-2222-4333-8444-%2")
                             .arg(0x10000000 + i, 8, 16, QLatin1Char('0'))
                             .arg(0x100000000000LL + i * 7919LL, 12, 16, QLatin1Char('0'));
    const QString head = QStringLiteral("vless://") + uuid + QStringLiteral("@node") + QString::number(i)
                         + QStringLiteral(".kelvo-edge.net");
    const QString title = QString::fromLatin1(titles[i % 6]) + QStringLiteral("%20") + QString::number(i % 40 + 1);
    switch (i % 3) {
    case 0:
        return head
               + QStringLiteral(":443?type=tcp&security=reality&pbk=Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw"
                                "&sid=6ba85179e30d4fc2&sni=www.microsoft.com&fp=chrome&flow=xtls-rprx-vision#")
               + title;
    case 1:
        return head
               + QStringLiteral(":8443?type=ws&security=tls&sni=cdn.kelvo-edge.net&path=%2Fws%3Fed%3D2048"
                                "&host=cdn.kelvo-edge.net&alpn=h2,http/1.1&fp=firefox#")
               + title;
    default:
        return head
               + QStringLiteral(":443?type=xhttp&security=reality&pbk=Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw"
                                "&sid=ab&sni=yahoo.com&mode=packet-up&path=%2Fxh&mux=8#")
               + title;
    }
}

// The store file the client writes: one object whose "vpn-keys-new" holds the key list as JSON text.
QByteArray storeWithOneKey(int servers)
{
    QStringList links;
    for (int i = 0; i < servers; ++i)
        links << serverLink(i);
    VpnKey key;
    key.id = QStringLiteral("bench-key");
    key.title = QStringLiteral("Bench");
    key.vlessStatics = VlessParser::parseSubscription(links.join(QLatin1Char('\n')));
    key.addedAt = key.updatedAt = QDateTime::currentDateTime();
    Json list = Json::array();
    list.push_back(key.toJson());
    Json store = Json::object();
    store["vpn-keys-new"] = list.dump();
    return json::dumpBytes(store);
}

struct Sample {
    double firstFrameMs = -1;
    double peakMiB = -1;
};

// /proc/<pid>/stat: user + system time in clock ticks.
qint64 cpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The command name may hold blanks; the fields counted here start after its closing parenthesis.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

double peakMiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

void waitMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// One started program in a fresh home folder holding `store` (if any).
class Run
{
public:
    Run(const Program &program, const StoreCase &store)
    {
        const QString home = m_home.path();
        const QString data = home + QStringLiteral("/.local/share");
        QDir().mkpath(data + QStringLiteral("/Kelvo/Kelvo VPN"));
        QDir().mkpath(home + QStringLiteral("/run"));
        QFile::setPermissions(home + QStringLiteral("/run"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (store.servers > 0) {
            QFile file(data + QStringLiteral("/Kelvo/Kelvo VPN/preferences.json"));
            if (file.open(QIODevice::WriteOnly))
                file.write(store.storeText);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), data);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.scenegraph.time.renderloop.debug=true"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_process.setProcessEnvironment(env);
        // The client finds its helper library (lib_win/) in its working folder.
        m_process.setWorkingDirectory(QFileInfo(program.path).absolutePath());
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        QObject::connect(&m_process, &QProcess::readyReadStandardError, [this] {
            m_stderr += m_process.readAllStandardError();
            if (m_firstFrameMs < 0 && m_stderr.contains("Frame rendered")) {
                m_firstFrameMs = double(m_clock.nsecsElapsed()) / 1e6;
                if (m_waiting)
                    m_waiting->quit();
            }
        });
        m_clock.start();
        m_process.start(program.path, {});
    }

    ~Run()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Time to the first frame; nothing when none came within the limit or the program ended.
    std::optional<double> firstFrame(int limitMs = 60000)
    {
        if (m_firstFrameMs < 0) {
            QEventLoop loop;
            m_waiting = &loop;
            QObject::connect(&m_process, &QProcess::finished, &loop, &QEventLoop::quit);
            QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
            loop.exec();
            m_waiting = nullptr;
        }
        if (m_firstFrameMs < 0) {
            std::fprintf(stderr, "no first frame from %s:\n%s\n", qPrintable(m_process.program()),
                         m_stderr.right(2000).constData());
            return std::nullopt;
        }
        return m_firstFrameMs;
    }

    // Waits at least `minimumMs` after the first frame and then until the process used less than two
    // clock ticks in half a second (at most 20 s more).
    void settle(int minimumMs = 2500)
    {
        const double target = m_firstFrameMs + minimumMs;
        const double now = double(m_clock.nsecsElapsed()) / 1e6;
        if (target > now)
            waitMs(int(target - now));
        const qint64 pid = m_process.processId();
        qint64 last = cpuTicks(pid);
        for (int i = 0; i < 40; ++i) {
            waitMs(500);
            const qint64 ticks = cpuTicks(pid);
            if (ticks < 0 || ticks - last < 2)
                return;
            last = ticks;
        }
    }

    qint64 pid() const { return m_process.processId(); }

private:
    QTemporaryDir m_home;
    QProcess m_process;
    QElapsedTimer m_clock;
    QByteArray m_stderr;
    double m_firstFrameMs = -1;
    QEventLoop *m_waiting = nullptr;
};

struct Stats {
    double median = 0, min = 0, max = 0;
};

Stats stats(std::vector<double> v)
{
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {median, v.front(), v.back()};
}

QString describe(const Stats &s, int precision)
{
    return QStringLiteral("%1 (%2-%3)")
        .arg(s.median, 0, 'f', precision)
        .arg(s.min, 0, 'f', precision)
        .arg(s.max, 0, 'f', precision);
}

void print(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int runs = 7;
    int idleSeconds = 60;
    std::vector<Program> programs{{QStringLiteral("bare window"), QStringLiteral(KELVO_BARE_WINDOW)},
                                  {QStringLiteral("client"), QStringLiteral(KELVO_CLIENT)}};
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--runs") && i + 1 < args.size()) {
            runs = std::max(1, args[++i].toInt());
        } else if (args[i] == QStringLiteral("--idle") && i + 1 < args.size()) {
            idleSeconds = std::max(0, args[++i].toInt());
        } else if (args[i] == QStringLiteral("--write-store") && i + 2 < args.size()) {
            QFile file(args[i + 2]);
            if (!file.open(QIODevice::WriteOnly) || file.write(storeWithOneKey(args[i + 1].toInt())) < 0) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(args[i + 2]));
                return 1;
            }
            return 0;
        } else if (args[i] == QStringLiteral("--client") && i + 1 < args.size()) {
            const QString spec = args[++i];
            const qsizetype eq = spec.indexOf(u'=');
            if (eq <= 0) {
                std::fprintf(stderr, "--client wants LABEL=PATH\n");
                return 2;
            }
            programs.push_back({spec.left(eq), QFileInfo(spec.mid(eq + 1)).absoluteFilePath()});
        } else {
            std::fprintf(
                stderr, "usage: %s [--runs N] [--idle SECONDS] [--client LABEL=PATH]... | --write-store SERVERS FILE\n",
                argv[0]);
            return 2;
        }
    }

    // Every client (never the bare window, which reads no settings) from a folder with loopback settings.
    QTemporaryDir programFolders;
    for (std::size_t p = 1; p < programs.size(); ++p) {
        const QString folder = programFolders.filePath(QString::number(p));
        programs[p].path = loopback::clientWithLoopbackSettings(programs[p].path, folder);
        if (programs[p].path.isEmpty()) {
            std::fprintf(stderr, "cannot prepare a program folder for %s\n", qPrintable(programs[p].label));
            return 1;
        }
    }

    std::vector<StoreCase> cases{{QStringLiteral("empty store"), 0, {}},
                                 {QStringLiteral("1,000 servers"), 1000, storeWithOneKey(1000)},
                                 {QStringLiteral("10,000 servers"), 10000, storeWithOneKey(10000)}};

    // samples[case][program]
    std::vector<std::vector<std::vector<Sample>>> samples(cases.size(),
                                                          std::vector<std::vector<Sample>>(programs.size()));
    for (int r = 0; r < runs; ++r) {
        for (std::size_t c = 0; c < cases.size(); ++c) {
            for (std::size_t p = 0; p < programs.size(); ++p) {
                Run run(programs[p], cases[c]);
                const auto frame = run.firstFrame();
                if (!frame)
                    return 1;
                run.settle();
                samples[c][p].push_back({*frame, peakMiB(run.pid())});
            }
        }
        std::fprintf(stderr, "run %d of %d done\n", r + 1, runs);
    }

    print(QStringLiteral("%1 runs each, offscreen, software scene graph; medians (min-max)").arg(runs));
    for (std::size_t c = 0; c < cases.size(); ++c) {
        print(QStringLiteral("\n%1").arg(cases[c].name));
        std::vector<double> bareFrame, bareMem;
        for (const Sample &s : samples[c][0]) {
            bareFrame.push_back(s.firstFrameMs);
            bareMem.push_back(s.peakMiB);
        }
        const Stats bf = stats(bareFrame), bm = stats(bareMem);
        for (std::size_t p = 0; p < programs.size(); ++p) {
            std::vector<double> frame, mem;
            for (const Sample &s : samples[c][p]) {
                frame.push_back(s.firstFrameMs);
                mem.push_back(s.peakMiB);
            }
            const Stats f = stats(frame), m = stats(mem);
            QString line = QStringLiteral("  %1  first frame %2 ms = %3x bare   peak %4 MiB = %5x bare")
                               .arg(programs[p].label, -14)
                               .arg(describe(f, 1), -22)
                               .arg(f.median / bf.median, 0, 'f', 2)
                               .arg(describe(m, 1), -20)
                               .arg(m.median / bm.median, 0, 'f', 2);
            if (p > 0 && c > 0) {
                std::vector<double> emptyMem;
                for (const Sample &s : samples[0][p])
                    emptyMem.push_back(s.peakMiB);
                line +=
                    QStringLiteral(" = %1x its empty-store figure").arg(m.median / stats(emptyMem).median, 0, 'f', 2);
            }
            print(line);
        }
    }

    if (idleSeconds > 0) {
        // All programs side by side with the middle store, window open, for the whole interval.
        const StoreCase &store = cases[1];
        std::vector<std::unique_ptr<Run>> open;
        for (const Program &program : programs)
            open.push_back(std::make_unique<Run>(program, store));
        for (auto &run : open) {
            if (!run->firstFrame())
                return 1;
        }
        for (auto &run : open)
            run->settle();
        std::vector<qint64> before;
        for (auto &run : open)
            before.push_back(cpuTicks(run->pid()));
        QElapsedTimer clock;
        clock.start();
        waitMs(idleSeconds * 1000);
        const double seconds = double(clock.elapsed()) / 1000.0;
        const double tick = 1.0 / double(sysconf(_SC_CLK_TCK));
        print(QStringLiteral("\nidle CPU over %1 s with the window open (%2)").arg(seconds, 0, 'f', 1).arg(store.name));
        double bare = 0;
        for (std::size_t p = 0; p < open.size(); ++p) {
            const double cpu = double(cpuTicks(open[p]->pid()) - before[p]) * tick;
            if (p == 0)
                bare = cpu;
            const QString ratio = bare > 0 ? QStringLiteral("%1x bare").arg(cpu / bare, 0, 'f', 2)
                                           : QStringLiteral("bare used no measurable time");
            print(QStringLiteral("  %1  %2 s of CPU = %3 % of a core   %4")
                      .arg(programs[p].label, -14)
                      .arg(cpu, 0, 'f', 2)
                      .arg(100.0 * cpu / seconds, 0, 'f', 2)
                      .arg(ratio));
        }
    }
    return 0;
}
