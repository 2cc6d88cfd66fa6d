#include "engine_support.h"

#include "core/utils/logger.h"
#include "core/utils/vless_parser.h"

#include <QStandardPaths>
#include <QTcpServer>
#include <QTimer>

#include <csignal>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

// A loopback address that goes into the options; the first test expects it back unchanged in
// xrayconfig.json.
const QString kProbeUrl = QStringLiteral("http://127.0.0.1:18080/generate_204");

// Reports a fixed number of stale adapters and writes each call into a list, so a test can compare
// both which calls were made and their order.
class RecordingAdapters final : public StaleAdapters
{
public:
    explicit RecordingAdapters(QStringList *calls, int stale)
        : m_calls(calls)
        , m_stale(stale)
    {
    }
    QCoro::Task<int> count() override
    {
        m_calls->append(QStringLiteral("count"));
        // The number stays the same after remove, so the constructor argument alone decides which
        // way a connect goes.
        co_return m_stale;
    }
    QCoro::Task<> remove() override
    {
        m_calls->append(QStringLiteral("remove"));
        co_return;
    }

private:
    // Not owned. It points at the fixture's adapterCalls, which has to outlive the service holding
    // this object.
    QStringList *m_calls;
    int m_stale;
};

// TearDown unsets these names. A variable left set would be inherited by the programs of the next
// test in the same process, so a new fault variable has to be added here as well.
const char *const kFaults[] = {"KELVO_XRAY_PRINT",
                               "KELVO_XRAY_PRINT_AFTER_MS",
                               "KELVO_XRAY_EXIT_AFTER_MS",
                               "KELVO_XRAY_EXIT_CODE",
                               "KELVO_XRAY_EXIT_OUTPUT",
                               "KELVO_SINGBOX_PRINT",
                               "KELVO_SINGBOX_PRINT_AFTER_MS",
                               "KELVO_SINGBOX_EXIT_AFTER_MS",
                               "KELVO_SINGBOX_FATAL_AFTER_MS",
                               "KELVO_SINGBOX_FATAL_TEXT",
                               "KELVO_XRAY_FREEZE_AFTER_MS"};

// Gives each test its own data directory, a local server to reach, a key that leads to it and the
// lists in which the service's behaviour is recorded. TearDown also turns a leftover process into
// a failure of the test that left it.
class VpnServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running; the paths used below are built
        // from this directory.
        ASSERT_TRUE(dir.isValid());
        qputenv("KELVO_DEVKIT_FIREWALL_STATE", dir.filePath(QStringLiteral("firewall.txt")).toLocal8Bit());
        KelvoDll::setLibraryPathForTests(helperLibrary());
        key.id = QStringLiteral("k");
        // The key's one server is the local upstream, so reading "upstream" through the SOCKS port
        // shows that the traffic really went through xray to the key's server.
        key.vlessStatics = {server(QStringLiteral("Germany"), QStringLiteral("vless-out-0"), upstream.port())};
    }
    void TearDown() override
    {
        // The service goes first, because its options hold hooks into the helper library that is
        // reset further down.
        service.reset();
        for (const char *name : kFaults)
            qunsetenv(name);
        qunsetenv("KELVO_DEVKIT_FIREWALL_STATE");
        KelvoDll::resetForTests();
        // Programs get up to 3 seconds to end, so a slow exit does not count as a leak. One that
        // stays would otherwise disturb the process counts of the next test.
        EXPECT_TRUE(waitUntil([] { return runningPrograms().isEmpty(); }, 3000)) << "a program outlived the test";
    }

    // Builds a service and puts it in place of the previous one, so a reference from an earlier
    // call is dead afterwards. The events and adapterCalls lists are not cleared here; a test that
    // calls this in a loop and checks events clears them itself.
    VpnServiceImpl &make(int staleAdapters = 0, QString xray = standInXray(), QString singBox = standInSingBox(),
                         std::chrono::milliseconds settle = std::chrono::milliseconds(300))
    {
        VpnServiceOptions o;
        o.xrayProgram = std::move(xray);
        o.singBoxProgram = std::move(singBox);
        o.staleAdapters = std::make_shared<RecordingAdapters>(&adapterCalls, staleAdapters);
        // The path is copied into the closure, and the coroutine reads it from there, not from its
        // own frame. The closure therefore has to live in the options for as long as the task
        // runs.
        o.dataDir = [path = dir.path()]() -> QCoro::Task<QString> { co_return path; };
        // This hook and the next go to the real helper library. Tests that examine the service's
        // own way of stopping replace them with stubs.
        o.assignToJobObject = [](qint64 pid) { KelvoDll::assignToJobObject(pid); };
        o.stopSingBox = [] { KelvoDll::stopSingBox(); };
        o.settleTime = settle;
        o.probeUrl = kProbeUrl;
        service = std::make_unique<VpnServiceImpl>(std::move(o));
        // A direct connection appends the event inside the emit itself, so the list is up to date
        // and in order as soon as an awaited call returns. With the service as context, the
        // connection ends together with it.
        QObject::connect(
            service.get(), &VpnService::stateEvent, service.get(), [this](const QVariantMap &e) { events.append(e); },
            Qt::DirectConnection);
        return *service;
    }

    // Keeps one entry for each event, in order of arrival. An event without a status would show up
    // as an empty string and not vanish from the comparison.
    QStringList statuses() const
    {
        QStringList s;
        for (const QVariantMap &e : events)
            s << e.value(VpnService::kStatus).toString();
        return s;
    }

    // Runs the task to its end and turns a VpnServiceError into its text; an empty result stands
    // for success. Any other exception passes through and fails the test.
    QString failureOf(QCoro::Task<> &&task)
    {
        try {
            await(std::move(task));
        } catch (const VpnServiceError &e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }

    // A program of the test's own: a shell script, owner-only.
    QString script(const QString &name, const QByteArray &body)
    {
        const QString path = dir.filePath(name);
        // Opening with WriteOnly truncates, so a second script of the same name replaces the first
        // one completely.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body);
        // Closed before it is run, so that the buffered text is on disk and no write handle is
        // still open on the program.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // Reads the file anew on each call, which lets waitUntil poll it while sing-box is still
    // writing.
    QString singBoxLog() const { return QString::fromUtf8(readFile(dir.filePath(QStringLiteral("sing-box.log")))); }

    QTemporaryDir dir;
    NamedServer upstream{"upstream"};
    VpnKey key;
    QStringList adapterCalls;
    QList<QVariantMap> events;
    // Declared last and so destroyed first, while the lists that its adapters and its event
    // handler write to still exist.
    std::unique_ptr<VpnServiceImpl> service;
};

TEST_F(VpnServiceTest, ConnectRunsBothProgramsThenDisconnectStopsThem)
{
    VpnServiceImpl &s = make();
    await(s.connect(ConnectMode::vpn, key, SplitTunnelingConfig::off()));

    ASSERT_EQ(statuses(), (QStringList{QStringLiteral("CONNECTING"), QStringLiteral("CONNECTED")}));
    // events[0] is CONNECTING and events[1] is CONNECTED; the second one carries the port.
    EXPECT_EQ(events[1].value(VpnService::kApiPort).toInt(), *s.apiPort());
    EXPECT_EQ(runningPrograms().size(), 2);
    EXPECT_EQ(adapterCalls, (QStringList{QStringLiteral("count"), QStringLiteral("remove")}));
    // The capture program was asked to drop its connections, and traffic reaches the key's server.
    EXPECT_TRUE(waitUntil([this] { return singBoxLog().contains(QLatin1String("DELETE /connections/")); }));
    // The request enters at the SOCKS port with the service's local access data and is answered by
    // the fixture's upstream.
    EXPECT_EQ(throughSocks(*s.socksPort(), s.localAccess()), "upstream");
    // The configurations carry the user's keys: owner-only.
    for (const char *file : {"xrayconfig.json", "singconfig.json"}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(QString::fromLatin1(file))).constData(), &st), 0);
        // The mask drops the file type bits; 0600 is read and write for the owner and nothing for
        // group and others.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
    }
    // The observatory probes the address the options carry (the program settings' probe URL).
    const Json xray = Json::parse(readFile(dir.filePath(QStringLiteral("xrayconfig.json"))).toStdString());
    EXPECT_EQ(xray["observatory"]["probeURL"], kProbeUrl.toStdString());

    await(s.disconnect());
    // mid(2) skips the CONNECTING and CONNECTED checked above.
    EXPECT_EQ(statuses().mid(2), (QStringList{QStringLiteral("DISCONNECTING"), QStringLiteral("DISCONNECTED")}));
    EXPECT_TRUE(runningPrograms().isEmpty());
    // The port is an optional that disconnect empties, so it must not be dereferenced while
    // nothing is connected.
    EXPECT_FALSE(s.apiPort().has_value());
    EXPECT_EQ(adapterCalls.last(), QStringLiteral("remove"));
}

// xray refuses the whole configuration for one outbound it cannot build; each such server of a key is
// left out and the others carry the traffic, through the stand-in that refuses what xray refuses.
TEST_F(VpnServiceTest, ServersXrayWouldRefuseAreLeftOutAndTheOthersConnect)
{
    const QString id = QStringLiteral("0b6f8c1e-4d2a-4a57-9a31-1c2d3e4f5a6b");
    // Complete reality parameters. An entry that ends with them is refused for its other part,
    // such as type=ws or fp=netscape, and not for a missing key.
    const QString good =
        QStringLiteral("&pbk=F7Zzs5evz6n6EPxLbf4h1HjcoNGD2B7ZA8So-Ok2-A0&sid=0a1b&sni=www.example.com");
    // Some entries differ from a usable one in a small detail: sid=abc has three hex digits, an
    // odd number, where the usable 0a1b has four.
    const QStringList refused = {
        QStringLiteral("security=none&sni=a.example"),
        QStringLiteral("type=tcp&sni=a.example"),
        QStringLiteral("type=ws&security=reality") + good,
        QStringLiteral("type=httpupgrade&security=reality") + good,
        QStringLiteral("security=reality&pbk=demo-public-key"),
        QStringLiteral("security=reality&pbk=F7Zzs5evz6n6EPxLbf4h1HjcoNGD2B7ZA8So-Ok2-A0&sid=abc"),
        QStringLiteral("security=reality&fp=netscape") + good,
        QStringLiteral("type=xhttp&mode=stream-both&security=reality") + good,
        QStringLiteral("type=h2&security=tls"),
        QStringLiteral("type=quic&security=tls"),
        QStringLiteral("type=pigeon&security=tls"),
        QStringLiteral("security=tls&flow=xtls-rprx-direct"),
        QStringLiteral("security=tls&mux=40000"),
    };
    VpnKey k;
    k.id = QStringLiteral("k");
    for (int i = 0; i < refused.size(); ++i) {
        // QString::arg also counts %20 as a marker, but it fills the lowest number first. The four
        // calls therefore take %1 to %4, and %20 stays as an encoded space: the first name becomes
        // Germany%200. The query goes in before the last call, so it must not contain a percent
        // sign. The port is one above the upstream's, so these links do not lead to the server
        // that answers "upstream".
        const QString link = QStringLiteral("vless://%1@127.0.0.1:%2?%3#Germany%20%4")
                                 .arg(id)
                                 .arg(upstream.port() + 1)
                                 .arg(refused[i])
                                 .arg(i);
        const auto parsed = VlessParser::parseUrl(link, i);
        // The parser has to accept these links; leaving the servers out is the task of the service
        // when it builds the configuration.
        ASSERT_TRUE(parsed) << link.toStdString();
        k.vlessStatics.push_back(*parsed);
    }
    // The id ends in x, which is no hex digit, so it is not a UUID. The parser accepts this link
    // too.
    const auto badId = VlessParser::parseUrl(
        QStringLiteral("vless://0b6f8c1e-4d2a-4a57-9a31-1c2d3e4f5a6x@127.0.0.1:9?security=tls#Germany"), 90);
    ASSERT_TRUE(badId);
    k.vlessStatics.push_back(*badId);
    // The usable server comes last, after 13 refused links and the bad id. Of these 15 servers one
    // may remain in the configuration.
    k.vlessStatics.push_back(server(QStringLiteral("Germany ok"), QStringLiteral("vless-out-99"), upstream.port()));

    VpnServiceImpl &s = make();
    await(s.connect(ConnectMode::vpn, k, SplitTunnelingConfig::off()));
    ASSERT_EQ(statuses(), (QStringList{QStringLiteral("CONNECTING"), QStringLiteral("CONNECTED")}));
    EXPECT_EQ(throughSocks(*s.socksPort(), s.localAccess()), "upstream");
    const Json xray = Json::parse(readFile(dir.filePath(QStringLiteral("xrayconfig.json"))).toStdString());
    EXPECT_EQ(xray["outbounds"].size(), 2u); // the usable server and the DNS outbound
    await(s.disconnect());
}

// gRPC and httpupgrade servers answer only on their service name and path, as real ones do.
TEST_F(VpnServiceTest, GrpcAndHttpUpgradeServersAreAskedForTheirPath)
{
    // request is the request line that the far server insists on; a program that asks for another
    // path gets no answer from it.
    struct Case {
        const char *what;
        QString query;
        std::string request;
    };
    // A plain service name becomes the first part of the path and Tun is added: "Tun One" gives
    // /Tun%20One/Tun. A name that starts with a slash is the whole path already, so /api/v1/Stream
    // is asked for as it stands. httpupgrade takes its path parameter and uses GET.
    const std::vector<Case> cases = {
        {"grpc",
         QStringLiteral("type=grpc&serviceName=Tun%20One&security=reality&pbk="
                        "F7Zzs5evz6n6EPxLbf4h1HjcoNGD2B7ZA8So-Ok2-A0&sid=0a1b&sni=www.example.com"),
         "POST /Tun%20One/Tun HTTP/1.1"},
        {"grpc with a custom path", QStringLiteral("type=grpc&serviceName=%2Fapi%2Fv1%2FStream&security=tls"),
         "POST /api/v1/Stream HTTP/1.1"},
        {"httpupgrade", QStringLiteral("type=httpupgrade&path=%2Fup&host=cdn.example&security=tls"),
         "GET /up HTTP/1.1"},
    };
    for (const Case &c : cases) {
        PathServer far(c.request, "far end");
        // The query goes in with the last arg call. Its own percent codes, such as %20 and %2F,
        // would be taken for markers by a call after it.
        const auto parsed =
            VlessParser::parseUrl(QStringLiteral("vless://0b6f8c1e-4d2a-4a57-9a31-1c2d3e4f5a6b@127.0.0.1:%1?%2#Germany")
                                      .arg(far.port())
                                      .arg(c.query));
        ASSERT_TRUE(parsed) << c.what;
        VpnKey k;
        k.id = QStringLiteral("k");
        k.vlessStatics = {*parsed};
        VpnServiceImpl &s = make();
        await(s.connect(ConnectMode::vpn, k, SplitTunnelingConfig::off()));
        EXPECT_EQ(throughSocks(*s.socksPort(), s.localAccess()), "far end") << c.what;
        await(s.disconnect());
        service.reset();
    }
    // The same server asked for another path does not answer.
    PathServer far("POST /Other/Tun HTTP/1.1", "far end");
    VpnKey k;
    k.id = QStringLiteral("k");
    k.vlessStatics = {*VlessParser::parseUrl(
        QStringLiteral("vless://user@127.0.0.1:%1?type=grpc&serviceName=Tun&security=tls#Germany").arg(far.port()))};
    VpnServiceImpl &s = make();
    // The connect succeeds although this server will not answer: serviceName=Tun leads to
    // /Tun/Tun, while far waits for /Other/Tun. Only the request through the SOCKS port shows the
    // difference.
    await(s.connect(ConnectMode::vpn, k, SplitTunnelingConfig::off()));
    EXPECT_EQ(throughSocks(*s.socksPort(), s.localAccess()), "");
    await(s.disconnect());
}

TEST_F(VpnServiceTest, ThreeOrMoreStaleAdaptersAreLeftToTheNextCleanup)
{
    VpnServiceImpl &s = make(3);
    await(s.connect(ConnectMode::vpn, key, SplitTunnelingConfig::off()));
    // With three stale adapters the connect counts and goes on without remove; with none, as in
    // the first test, it calls both. The disconnect below removes without counting again.
    EXPECT_EQ(adapterCalls, QStringList{QStringLiteral("count")});
    await(s.disconnect());
    EXPECT_EQ(adapterCalls, (QStringList{QStringLiteral("count"), QStringLiteral("remove")}));
}

TEST_F(VpnServiceTest, DisconnectWithNothingRunningStillReportsAndCleansAdapters)
{
    // No connect comes first, so there is no process to stop; the two events and the adapter
    // clean-up must come all the same.
    VpnServiceImpl &s = make();
    await(s.disconnect());
    EXPECT_EQ(statuses(), (QStringList{QStringLiteral("DISCONNECTING"), QStringLiteral("DISCONNECTED")}));
    EXPECT_EQ(adapterCalls, QStringList{QStringLiteral("remove")});
}

TEST_F(VpnServiceTest, BusyPortsAreSkippedAndRolesFollowTheOrder)
{
    QTcpServer first;
    QTcpServer second;
    // first and second keep 13000 and 13001 busy for the whole test. The unnamed third server only
    // tries 13002 and is destroyed at the end of the condition, which frees the port again before
    // connect looks for it.
    if (!first.listen(QHostAddress::LocalHost, 13000) || !second.listen(QHostAddress::LocalHost, 13001)
        || !QTcpServer().listen(QHostAddress::LocalHost, 13002))
        GTEST_SKIP() << "another program on this machine holds a port of 13000-13002";
    VpnServiceImpl &s = make();
    await(s.connect(ConnectMode::vpn, key, SplitTunnelingConfig::off()));
    // The roles take the free ports in the order API, SOCKS, Clash API. With 13000 and 13001 busy
    // they get 13002, 13003 and 13004.
    EXPECT_EQ(s.apiPort(), 13002);
    EXPECT_EQ(s.socksPort(), 13003);
    EXPECT_EQ(s.clashApiPort(), 13004);
    EXPECT_EQ(events.last().value(VpnService::kApiPort).toInt(), 13002);
    await(s.disconnect());
}

// One way for a start to go wrong. The variables in env are set just before the attempt and unset
// after it, so that cases do not mix.
struct StartFailure {
    const char *what;
    std::vector<std::pair<const char *, const char *>> env;
    bool missingXray;
    bool missingSingBox;
    const char *expectedStart; // the message starts with this
    const char *expectedPart;  // and contains this
};

TEST_F(VpnServiceTest, EachStartFailureEndsTheAttemptWithItsTextAndLeavesNothingRunning)
{
    const std::vector<StartFailure> cases = {
        {"xray missing", {}, true, false, "Не удалось запустить xray: no such file: ", "/missing/xray"},
        {"sing-box missing", {}, false, true, "Не удалось запустить sing-box: no such file: ", "/missing/sing-box"},
        {"xray exits 23 at start",
         {{"KELVO_XRAY_EXIT_AFTER_MS", "0"},
          {"KELVO_XRAY_EXIT_CODE", "23"},
          {"KELVO_XRAY_EXIT_OUTPUT", "Failed to start: listen tcp 127.0.0.1:1: bind: address already in use"}},
         false,
         false,
         "Не удалось запустить xray: exit status 23",
         "Failed to start: listen tcp"},
        {"sing-box prints FATAL at start",
         {{"KELVO_SINGBOX_PRINT", "FATAL[0000] start service: boom"}},
         false,
         false,
         "Не удалось запустить sing-box: FATAL[0000] start service: boom",
         ""},
    };
    for (const StartFailure &c : cases) {
        // The programs get their environment when they are started, so the variables have to be in
        // place before connect.
        for (const auto &[name, value] : c.env)
            qputenv(name, value);
        events.clear();
        // A failure ends the settle early, so a long one costs nothing and holds on a loaded machine.
        VpnServiceImpl &s =
            make(0, c.missingXray ? QStringLiteral("/missing/xray") : standInXray(),
                 c.missingSingBox ? QStringLiteral("/missing/sing-box") : standInSingBox(), std::chrono::seconds(20));
        const QString message = failureOf(s.connect(ConnectMode::vpn, key, SplitTunnelingConfig::off()));
        EXPECT_TRUE(message.startsWith(QString::fromUtf8(c.expectedStart))) << c.what << ": " << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.expectedPart))) << c.what << ": " << message.toStdString();
        // "CONNECTING" was published; a failed connect publishes nothing after it.
        EXPECT_EQ(statuses(), QStringList{QStringLiteral("CONNECTING")}) << c.what;
        // Checked at once and without waitUntil: a failed connect must have stopped the other
        // program before it reports.
        EXPECT_TRUE(runningPrograms().isEmpty()) << c.what;
        for (const auto &[name, value] : c.env)
            qunsetenv(name);
    }
}

// sing-box prints FATAL and ends at once. Whenever that falls in the attempt (before xray starts, while it
// settles, at the moment the settle ends), the attempt fails once with the whole line, or the connection
// that came up ends with it; nothing is resumed twice and nothing is left running.
TEST_F(VpnServiceTest, FatalThenExitAtAnyMomentOfTheAttemptFailsItOnce)
{
    qputenv("KELVO_SINGBOX_FATAL_TEXT", "start service: initialize inbound/tun[tun-in]: operation not permitted");
    const QString line =
        QStringLiteral("FATAL[0000] start service: initialize inbound/tun[tun-in]: operation not permitted");
    // Measured against a settle time of 1000 ms: 0 and 300 fall inside the attempt, 1000 falls at
    // its very end, where either outcome is possible.
    for (const char *after : {"0", "300", "1000"}) {
        qputenv("KELVO_SINGBOX_FATAL_AFTER_MS", after);
        // The order of events near the end of the settle varies between runs, so each delay is
        // tried five times.
        for (int run = 0; run < 5; ++run) {
            events.clear();
            VpnServiceImpl &s = make(0, standInXray(), standInSingBox(), std::chrono::milliseconds(1000));
            const QString message = failureOf(s.connect(ConnectMode::vpn, key, SplitTunnelingConfig::off()));
            if (message.isEmpty()) {
                // Up before sing-box ended (possible only at 1 s): the end arrives as the connection's error.
                EXPECT_STREQ(after, "1000");
                // The third event is the DISCONNECTED that follows CONNECTING and CONNECTED. It
                // carries the same line as a failed start, but with the prefix of a running
                // connection.
                ASSERT_TRUE(waitUntil([this] { return events.size() == 3; })) << after;
                EXPECT_EQ(events[2].value(VpnService::kError).toString(), QStringLiteral("sing-box error: ") + line);
            } else {
                EXPECT_EQ(message, QStringLiteral("Не удалось запустить sing-box: ") + line) << after;
                EXPECT_EQ(statuses(), QStringList{QStringLiteral("CONNECTING")}) << after;
            }
            EXPECT_TRUE(waitUntil([] { return runningPrograms().isEmpty(); })) << after;
            // Late wakes of the ended attempt would run now, into the next operation.
            await(s.disconnect());
            // Only the last two are compared, because the number before them depends on the
            // outcome: one after a failed start, three after a connection that came up.
            EXPECT_EQ(statuses().mid(statuses().size() - 2),
                      (QStringList{QStringLiteral("DISCONNECTING"), QStringLiteral("DISCONNECTED")}));
        }
    }
}

// The reason the user reads is the whole FATAL line and the lines after it up to the exit, without the
// colour codes, however the output is cut into reads.
TEST_F(VpnServiceTest, TheFatalReasonIsTheWholeTextUpToTheExit)
{
    // program is the body of a shell script that runs in place of sing-box; reason is what must be
    // left of its output.
    struct Case {
        const char *what;
        QByteArray program;
        QString reason;
    };
    // The first case cuts the word FATAL itself: "FA" after a colour code, then "TAL" with the
    // reset code, then the message, with pauses that keep the writes apart. The word can be found
    // only once the pieces are joined and the codes removed. The INFO line before it is not part
    // of the reason. In the second case the line after FATAL keeps its indent, and the final line
    // break is dropped.
    const std::vector<Case> cases = {
        {"a line in two writes, coloured",
         "printf 'INFO[0000] starting\\n\\033[31mFA' >&2; sleep 0.2; printf 'TAL\\033[0m[0000] ' >&2; sleep 0.2\n"
         "printf 'start service: boom\\n' >&2; exit 1\n",
         QStringLiteral("FATAL[0000] start service: boom")},
        {"lines after the FATAL line",
         "printf '\\033[31mFATAL\\033[0m[0000] start service: boom\\n  caused by: tun\\n' >&2; exit 1\n",
         QStringLiteral("FATAL[0000] start service: boom\n  caused by: tun")},
    };
    for (const Case &c : cases) {
        events.clear();
        // Five seconds of settling are far more than the script's 0.4 seconds of pauses, so its
        // exit falls inside the attempt.
        VpnServiceImpl &s =
            make(0, standInXray(), script(QStringLiteral("sing-box"), c.program), std::chrono::seconds(5));
        const QString message = failureOf(s.connect(ConnectMode::vpn, key, SplitTunnelingConfig::off()));
        EXPECT_EQ(message, QStringLiteral("Не удалось запустить sing-box: ") + c.reason) << c.what;
    }
}

// sing-box takes down its routes within its own close budget after SIGTERM; a stop must not cut it short.
TEST_F(VpnServiceTest, SingBoxGetsItsCloseBudgetBeforeItIsKilled)
{
    // Written by the script at the end of its closing, so the file exists only if the script was
    // given its 1.5 seconds.
    const QString closed = dir.filePath(QStringLiteral("closed"));
    // The loop waits on a background sleep because a trapped signal interrupts the shell's wait at
    // once. With a sleep in the foreground the trap would run only after that sleep had ended.
    const QString singBox =
        script(QStringLiteral("sing-box"), "trap 'sleep 1.5; echo done > \"" + closed.toUtf8()
                                               + "\"; exit 0' TERM\nwhile :; do sleep 1 & wait $!; done\n");
    VpnServiceOptions o;
    o.xrayProgram = standInXray();
    o.singBoxProgram = singBox;
    o.staleAdapters = std::make_shared<RecordingAdapters>(&adapterCalls, 0);
    o.dataDir = [path = dir.path()]() -> QCoro::Task<QString> { co_return path; };
    // This hook and the next do nothing, so the helper library has no part in the stop and the
    // SIGTERM has to come from the service itself.
    o.assignToJobObject = [](qint64) {};
    o.stopSingBox = [] {};
    o.settleTime = std::chrono::milliseconds(300);
    o.probeUrl = kProbeUrl;
    VpnServiceImpl s(std::move(o));
    await(s.connect(ConnectMode::vpn, key, SplitTunnelingConfig::off()));
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    // A tick each 10 ms would give about 150 in 1.5 seconds. The limit of 30 leaves room for a
    // loaded machine, yet a blocked loop could not reach it.
    ticker.start(10);
    await(s.disconnect());
    EXPECT_EQ(readFile(closed), "done\n");
    // 1.5 s of closing with the loop turning all the while.
    EXPECT_GE(ticks, 30);
}

TEST_F(VpnServiceTest, AJobThatRefusesTheProgramFailsTheConnect)
{
    // Fill the helper's job to the brim with children of our own: its next answer is an error.
    std::vector<pid_t> sleepers;
    // Writable arrays, because posix_spawnp takes its arguments as pointers to non-const char.
    char sleepProgram[] = "sleep";
    char seconds[] = "600";
    char *args[] = {sleepProgram, seconds, nullptr};
    QString message;
    // Stops at the first refusal. The bound of 300 lies above the 256 processes named in the
    // expected error, so the loop also ends if no refusal comes, and the assertion after it then
    // fails.
    for (int i = 0; i < 300 && message.isEmpty(); ++i) {
        pid_t pid = 0;
        ASSERT_EQ(posix_spawnp(&pid, "sleep", nullptr, nullptr, args, environ), 0);
        // Recorded before the assignment, so the child that is refused is also killed and reaped
        // at the end.
        sleepers.push_back(pid);
        try {
            KelvoDll::assignToJobObject(pid);
        } catch (const KelvoDllError &) {
            message = QStringLiteral("full");
        }
    }
    ASSERT_FALSE(message.isEmpty());
    VpnServiceImpl &s = make();
    message = failureOf(s.connect(ConnectMode::vpn, key, SplitTunnelingConfig::off()));
    // The service puts its own text before the library's. It names sing-box, the program whose
    // assignment was refused.
    EXPECT_EQ(message, QStringLiteral("Не удалось присоединить sing-box к job-object: AssignToJobObject failed: "
                                      "Error: the job already holds 256 running processes"));
    // sing-box had been started before it was refused, so the service has to stop it again. The
    // sleepers are still alive here and are not counted as programs.
    EXPECT_TRUE(runningPrograms().isEmpty());
    // Kills and then waits for each child; without waitpid the killed ones would remain as zombies
    // of the test process.
    for (pid_t pid : sleepers) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

TEST_F(VpnServiceTest, AProgramThatDiesWhileConnectedEndsTheConnectionWithItsError)
{
    struct Case {
        const char *what;
        std::vector<std::pair<const char *, const char *>> env;
        bool kill;
        const char *error;
    };
    // The delays of 2000 ms and more are well past the default settle of 300 ms, so the program
    // dies in an established connection and not during the start.
    const std::vector<Case> cases = {
        {"xray killed", {}, true, "xray error: terminated by a signal"},
        // A chunk with "fatal" in lower case is not fatal: the connection ends only with the exit after it.
        {"xray exits after a lower-case fatal",
         {{"KELVO_XRAY_PRINT", "panic: fatal error: out of memory"},
          {"KELVO_XRAY_PRINT_AFTER_MS", "2000"},
          {"KELVO_XRAY_EXIT_AFTER_MS", "2500"},
          {"KELVO_XRAY_EXIT_CODE", "2"}},
         false,
         "xray error: exit status 2"},
        {"sing-box prints FATAL",
         {{"KELVO_SINGBOX_PRINT", "FATAL[0012] tun: device lost"}, {"KELVO_SINGBOX_PRINT_AFTER_MS", "2000"}},
         false,
         "sing-box error: FATAL[0012] tun: device lost"},
    };
    for (const Case &c : cases) {
        for (const auto &[name, value] : c.env)
            qputenv(name, value);
        events.clear();
        VpnServiceImpl &s = make();
        await(s.connect(ConnectMode::vpn, key, SplitTunnelingConfig::off()));
        ASSERT_EQ(statuses().last(), QStringLiteral("CONNECTED")) << c.what;
        if (c.kill)
            ::kill(pid_t(s.xrayPid()), SIGKILL);
        // The third event is the end of the connection, after CONNECTING and CONNECTED.
        ASSERT_TRUE(waitUntil([this] { return events.size() == 3; })) << c.what;
        EXPECT_EQ(events[2].value(VpnService::kStatus).toString(), QStringLiteral("DISCONNECTED")) << c.what;
        const QString error = events[2].value(VpnService::kError).toString();
        EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.error))) << c.what << ": " << error.toStdString();
        // Polled, because the event may arrive while the other program is still being stopped.
        EXPECT_TRUE(waitUntil([] { return runningPrograms().isEmpty(); })) << c.what;
        // Counted again once both programs are gone: stopping the survivor must not be reported as
        // a second failure.
        EXPECT_EQ(events.size(), 3) << c.what;
        // Queued behind the clean-up the failure started, so the next case replaces an idle service.
        await(s.disconnect());
        for (const auto &[name, value] : c.env)
            qunsetenv(name);
    }
    EXPECT_TRUE(singBoxLog().contains(QLatin1String("started")));
}

TEST_F(VpnServiceTest, ConnectWhileConnectedStartsOverWithNewPrograms)
{
    VpnServiceImpl &s = make();
    await(s.connect(ConnectMode::vpn, key, SplitTunnelingConfig::off()));
    // Copied before the second connect, which replaces the process.
    const qint64 oldXray = s.xrayPid();
    await(s.connect(ConnectMode::vpn, key, SplitTunnelingConfig::off()));
    // The second connect takes the old connection down without publishing DISCONNECTING or
    // DISCONNECTED for it.
    EXPECT_EQ(statuses(), (QStringList{QStringLiteral("CONNECTING"), QStringLiteral("CONNECTED"),
                                       QStringLiteral("CONNECTING"), QStringLiteral("CONNECTED")}));
    EXPECT_NE(s.xrayPid(), oldXray);
    // Two and not four: the first pair has been stopped by the time the second connect returns.
    EXPECT_EQ(runningPrograms().size(), 2);
    EXPECT_EQ(throughSocks(*s.socksPort(), s.localAccess()), "upstream");
    await(s.disconnect());
}

TEST_F(VpnServiceTest, OverlappingCallsRunInTurnAndLeaveNoProgram)
{
    VpnServiceImpl &s = make();
    // The four calls are made without waiting in between, so the later ones arrive while the first
    // is still under way. The tasks are awaited only afterwards.
    auto first = s.connect(ConnectMode::vpn, key, SplitTunnelingConfig::off());
    auto quit = s.disconnect();
    auto again = s.connect(ConnectMode::vpn, key, SplitTunnelingConfig::off());
    auto last = s.disconnect();
    await(std::move(first));
    await(std::move(quit));
    await(std::move(again));
    await(std::move(last));
    // Two complete cycles in the order of the calls; no call is dropped, merged or mixed into
    // another.
    EXPECT_EQ(statuses(),
              (QStringList{QStringLiteral("CONNECTING"), QStringLiteral("CONNECTED"), QStringLiteral("DISCONNECTING"),
                           QStringLiteral("DISCONNECTED"), QStringLiteral("CONNECTING"), QStringLiteral("CONNECTED"),
                           QStringLiteral("DISCONNECTING"), QStringLiteral("DISCONNECTED")}));
    EXPECT_TRUE(runningPrograms().isEmpty());
}

TEST_F(VpnServiceTest, ChangeLocationDropsConnectionsOnlyWhileTheCaptureProgramRuns)
{
    VpnServiceImpl &s = make();
    await(s.changeLocation()); // nothing runs: no request, no failure
    await(s.connect(ConnectMode::vpn, key, SplitTunnelingConfig::off()));
    await(s.changeLocation());
    // One request comes from the connect and one from the second changeLocation. The first call,
    // with nothing running, must add none, so the count is exactly 2.
    EXPECT_TRUE(waitUntil([this] { return singBoxLog().count(QLatin1String("DELETE /connections/")) == 2; }))
        << singBoxLog().toStdString();
    await(s.disconnect());
}

// The helper library waits for sing-box to end; the window must go on drawing meanwhile.
TEST_F(VpnServiceTest, StoppingSingBoxDoesNotBlockTheEventLoop)
{
    VpnServiceImpl &s = make();
    await(s.connect(ConnectMode::vpn, key, SplitTunnelingConfig::off()));
    VpnServiceOptions o;
    o.xrayProgram = standInXray();
    o.singBoxProgram = standInSingBox();
    o.staleAdapters = std::make_shared<RecordingAdapters>(&adapterCalls, 0);
    o.dataDir = [path = dir.path()]() -> QCoro::Task<QString> { co_return path; };
    o.assignToJobObject = [](qint64) {};
    // Holds the thread it is called on for 400 ms. If the service called it on the thread of the
    // event loop, the ticker below could not fire during that time.
    o.stopSingBox = [] { std::this_thread::sleep_for(std::chrono::milliseconds(400)); };
    o.settleTime = std::chrono::milliseconds(300);
    VpnServiceImpl slow(std::move(o));
    await(slow.connect(ConnectMode::vpn, key, SplitTunnelingConfig::off()));

    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(10);
    // About 40 ticks fit into the 400 ms; the test asks for 8, so a busy machine still passes.
    await(slow.disconnect());
    // 400 ms of stopping: a loop that went on turning saw dozens of ticks; a blocked one at most one.
    EXPECT_GE(ticks, 8);
    await(s.disconnect());
}

// With the kill switch, xray's death leaves sing-box (and its adapter) up: traffic meets a refused proxy
// until xray is back; sing-box's own death still ends everything.
TEST_F(VpnServiceTest, KillSwitchKeepsTheAdapterWhileXrayIsBroughtBack)
{
    VpnServiceImpl &s = make();
    // Set before the connect, so that it already applies when xray is killed.
    s.setKillSwitch(true);
    await(s.connect(ConnectMode::vpn, key, SplitTunnelingConfig::off()));
    // Pids and ports from before the failure, to tell afterwards what was kept and what was
    // replaced.
    const qint64 singBox = s.singBoxPid();
    const qint64 xray = s.xrayPid();
    const int socks = *s.socksPort();
    const int api = *s.apiPort();
    ::kill(pid_t(xray), SIGKILL);
    ASSERT_TRUE(waitUntil([this] { return events.size() == 3; }));
    EXPECT_EQ(events[2].value(VpnService::kStatus).toString(), QStringLiteral("DISCONNECTED"));
    EXPECT_TRUE(events[2].value(VpnService::kAdapterKept).toBool());
    // Exactly one process may remain, and it must be the same sing-box as before, not a new one.
    EXPECT_TRUE(waitUntil([&] { return runningPrograms() == QList<qint64>{singBox}; }));
    EXPECT_EQ(throughSocks(socks), "");

    await(s.restartXray());
    // mid(3) skips the first CONNECTING and CONNECTED and the DISCONNECTED of the broken
    // connection.
    EXPECT_EQ(statuses().mid(3), (QStringList{QStringLiteral("CONNECTING"), QStringLiteral("CONNECTED")}));
    // sing-box ran on with the configuration it was started with, so xray has to come back on the
    // same ports. The SOCKS check below uses the old number for the same reason.
    EXPECT_EQ(events.last().value(VpnService::kApiPort).toInt(), api);
    EXPECT_EQ(s.singBoxPid(), singBox);
    EXPECT_NE(s.xrayPid(), xray);
    EXPECT_EQ(throughSocks(socks, s.localAccess()), "upstream");

    ::kill(pid_t(singBox), SIGKILL);
    // Three events up to xray's death, two from the restart, and the sixth is the end caused by
    // sing-box.
    ASSERT_TRUE(waitUntil([this] { return events.size() == 6; }));
    // A missing entry reads as false too, so the event may leave the flag out.
    EXPECT_FALSE(events[5].value(VpnService::kAdapterKept).toBool());
    EXPECT_TRUE(events[5].value(VpnService::kError).toString().startsWith(QLatin1String("sing-box error: ")));
    EXPECT_TRUE(waitUntil([] { return runningPrograms().isEmpty(); }));
    // Without a running sing-box there is nothing to bring xray back to, so the call must report a
    // failure.
    EXPECT_FALSE(failureOf(s.restartXray()).isEmpty());
    await(s.disconnect());
}

// xray names every destination in its access lines; the client keeps its last output for the log.
TEST_F(VpnServiceTest, DestinationsNeverReachTheLog)
{
    const QByteArray access = "2026/12/16 09:00:00.123456 from 127.0.0.1:50000 accepted tcp:secret.example:443 "
                              "[socks-in >> vless-out-0]";
    // cut says that output starts in the middle of a line because the front of the window was
    // dropped; kept is what may go into the log.
    struct Case {
        const char *what;
        QByteArray output;
        bool cut;
        QString kept;
    };
    // In the last case "ret.example" is the tail of a destination whose line has lost its
    // beginning, along with the word "accepted" that would mark it. With cut set, the first
    // partial line is therefore dropped whole and "end" remains. The second case ends without a
    // line break, and none is added.
    const std::vector<Case> cases = {
        {"access lines between others", "started\n" + access + "\nfailed: x\n", false,
         QStringLiteral("started\nfailed: x\n")},
        {"a rejected line", "a\n2026/12/16 from 1.2.3.4:5 rejected tcp:secret.example:443 blocked\nb", false,
         QStringLiteral("a\nb")},
        {"a line cut at the front of the window", "ret.example:443 [socks-in >> vless-out-0]\nend", true,
         QStringLiteral("end")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VpnServiceImpl::loggable(c.output, c.cut), c.kept) << c.what;

    // The log has to be open before the service runs, so that the xray failure is written to this
    // file.
    AppLogger::initializeAt(dir.filePath(QStringLiteral("app.log")));
    qputenv("KELVO_XRAY_PRINT", access);
    // 100 ms falls inside the default settle of 300 ms and the exit at 900 ms after it. The access
    // line is thus part of the collected output when the established connection fails.
    qputenv("KELVO_XRAY_PRINT_AFTER_MS", "100");
    qputenv("KELVO_XRAY_EXIT_AFTER_MS", "900");
    VpnServiceImpl &s = make();
    await(s.connect(ConnectMode::vpn, key, SplitTunnelingConfig::off()));
    ASSERT_TRUE(waitUntil([this] { return events.size() == 3; }));
    const QString error = events[2].value(VpnService::kError).toString();
    EXPECT_TRUE(error.startsWith(QLatin1String("xray error: exit status 1"))) << error.toStdString();
    EXPECT_FALSE(error.contains(QLatin1String("secret.example"))) << error.toStdString();
    const QString log = QString::fromUtf8(readFile(dir.filePath(QStringLiteral("app.log"))));
    // This entry shows that the failure did reach the log; without it, the missing destination
    // below would prove nothing.
    EXPECT_TRUE(log.contains(QLatin1String("xray FATAL: exit status 1"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QLatin1String("secret.example"))) << log.toStdString();
    await(s.disconnect());
    // Detaches the logger from a file whose directory is deleted along with the fixture.
    AppLogger::resetForTests();
}

TEST(VpnServiceOptionsTest, ProgramsComeFromTheSettingThenBesideTheExecutableThenPath)
{
    QTemporaryDir dir;
    // This file is created and the one below is not, so the cases can tell an existing program
    // from a missing one.
    const QString beside = dir.filePath(QStringLiteral("lib_win/sing-box"));
    const QString missing = dir.filePath(QStringLiteral("lib_win/xray"));
    writeFile(beside, "#!/bin/sh\n");
    // The expected path is looked up on this machine, since sh does not lie in the same place
    // everywhere.
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("sh"));
    ASSERT_FALSE(onPath.isEmpty());
    struct Case {
        const char *what;
        QString setting, besideExecutable, name, expected;
    };
    // The cases go down the order of the search. A setting is returned as it is, even with a
    // program beside the executable. An empty one gives way to the existing file beside it, then
    // to the name on PATH.
    const std::vector<Case> cases = {
        {"setting wins", QStringLiteral("/opt/xray"), beside, QStringLiteral("sh"), QStringLiteral("/opt/xray")},
        {"beside the executable", QString(), beside, QStringLiteral("sh"), beside},
        {"on PATH", QString(), missing, QStringLiteral("sh"), onPath},
        // Nowhere: the path beside the executable, which connect reports as missing.
        {"nowhere", QString(), missing, QStringLiteral("kelvo-no-such-program"), missing},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VpnServiceOptions::resolveProgram(c.setting, c.besideExecutable, c.name), c.expected) << c.what;
}

} // namespace
