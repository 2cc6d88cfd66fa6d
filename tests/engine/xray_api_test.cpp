#include "engine_support.h"

#include "core/utils/network_utils.h"
#include "platform/xray_grpc/xray_api_call.h"
#include "platform/xray_grpc/xray_observatory_client.h"
#include "platform/xray_grpc/xray_routing_client.h"

#include <grpcpp/generic/async_generic_service.h>
#include <grpcpp/grpcpp.h>

#include <QProcess>

#include <mutex>

namespace {

// The xray stand-in as a child process, started from the configuration our builder writes.
class XrayStandIn
{
public:
    XrayStandIn(const QString &dir, const VpnKey &key)
    {
        const QList<int> ports = NetworkUtils::findFreePorts();
        apiPort = ports.value(0);
        socksPort = ports.value(1);
        QString config =
            XrayConfigBuilder::build(apiPort, socksPort, key, QStringLiteral("http://127.0.0.1/generate_204"));
        config.replace(QStringLiteral("\"300s\""), QStringLiteral("\"1s\"")); // measure often in tests
        const QString path = dir + QStringLiteral("/xrayconfig.json");
        writeFile(path, config.toUtf8());
        process.start(standInXray(), {QStringLiteral("run"), QStringLiteral("-c"), path});
        process.waitForStarted();
        waitUntil(
            [this] { return output().contains(QLatin1String("started")) || process.state() != QProcess::Running; });
    }
    ~XrayStandIn()
    {
        process.kill();
        process.waitForFinished();
    }
    QString output()
    {
        m_output += QString::fromUtf8(process.readAllStandardOutput());
        return m_output;
    }

    QProcess process;
    int apiPort = 0;
    int socksPort = 0;

private:
    QString m_output;
};

QMap<QString, qint64> fetch(int port)
{
    auto client = XrayObservatoryClient::connect(port);
    std::exception_ptr error;
    QMap<QString, qint64> delays;
    try {
        delays = await(client->fetchDelays());
    } catch (...) {
        error = std::current_exception();
    }
    await(client->shutdown());
    if (error)
        std::rethrow_exception(error);
    return delays;
}

void overrideTarget(int port, const QString &target)
{
    auto client = XrayRoutingClient::connect(port);
    std::exception_ptr error;
    try {
        await(client->overrideTarget(target));
    } catch (...) {
        error = std::current_exception();
    }
    await(client->shutdown());
    if (error)
        std::rethrow_exception(error);
}

int failureCode(const std::function<void()> &call)
{
    try {
        call();
    } catch (const XrayApiError &e) {
        return e.code();
    }
    return -1;
}

class XrayApiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        key.id = QStringLiteral("k");
        key.vlessStatics = {server(QStringLiteral("Germany"), QStringLiteral("vless-out-1"), up.port()),
                            server(QStringLiteral("France"), QStringLiteral("vless-out-10"), closedPort())};
    }
    void TearDown() override { qunsetenv("KELVO_XRAY_GRPC_HANG"); }

    QTemporaryDir dir;
    NamedServer up{"up"};
    VpnKey key;
};

TEST_F(XrayApiTest, DelaysArriveUnderTheStoredTagsAndADownServerIsUnreachable)
{
    XrayStandIn xray(dir.path(), key);
    QMap<QString, qint64> delays;
    ASSERT_TRUE(waitUntil([&] { return !(delays = fetch(xray.apiPort)).isEmpty(); }));
    EXPECT_EQ(delays.keys(), (QStringList{QStringLiteral("vless-out-1"), QStringLiteral("vless-out-10")}));
    EXPECT_LT(delays.value(QStringLiteral("vless-out-1")), 99999999);
    EXPECT_EQ(delays.value(QStringLiteral("vless-out-10")), 99999999);
}

TEST_F(XrayApiTest, OverrideSendsTheWrittenTagAndTheEmptyTargetReleases)
{
    XrayStandIn xray(dir.path(), key);
    overrideTarget(xray.apiPort, QStringLiteral("vless-out-10"));
    EXPECT_TRUE(
        waitUntil([&] { return xray.output().contains(QLatin1String("override auto-leastping -> vless-out-10~\n")); }));
    // Forced onto the server that is down: the connection fails instead of taking the other one.
    EXPECT_EQ(throughSocks(xray.socksPort), "");
    overrideTarget(xray.apiPort, QString());
    EXPECT_TRUE(waitUntil([&] { return xray.output().endsWith(QLatin1String("override auto-leastping -> \n")); }));
    ASSERT_TRUE(waitUntil([&] { return !fetch(xray.apiPort).isEmpty(); }));
    EXPECT_EQ(throughSocks(xray.socksPort), "up");
}

TEST_F(XrayApiTest, RefusedAndSilentApisFail)
{
    const int nobody = closedPort();
    EXPECT_EQ(failureCode([&] { fetch(nobody); }), int(grpc::StatusCode::UNAVAILABLE));
    EXPECT_EQ(failureCode([&] { overrideTarget(nobody, QStringLiteral("vless-out-1")); }),
              int(grpc::StatusCode::UNAVAILABLE));

    qputenv("KELVO_XRAY_GRPC_HANG", "1");
    XrayStandIn xray(dir.path(), key);
    EXPECT_EQ(failureCode([&] { fetch(xray.apiPort); }), int(grpc::StatusCode::DEADLINE_EXCEEDED));
    EXPECT_EQ(failureCode([&] { overrideTarget(xray.apiPort, QString()); }), int(grpc::StatusCode::DEADLINE_EXCEEDED));

    // shutdown cancels a call in flight instead of waiting for its deadline.
    auto client = XrayObservatoryClient::connect(xray.apiPort);
    auto pending = client->fetchDelays();
    await(client->shutdown());
    EXPECT_EQ(failureCode([&] { await(std::move(pending)); }), int(grpc::StatusCode::CANCELLED));
}

// xray matches selectors by prefix: with eleven servers the ordinary "vless-out-1" must not pull in the
// excluded "vless-out-10". Only the excluded server is up in the first case, so the balancer may not
// reach it; in the second an ordinary one is up too and carries the connection.
TEST_F(XrayApiTest, WithElevenServersTheAutomaticChoiceReachesOnlyOrdinaryServers)
{
    NamedServer excluded("excluded");
    NamedServer ordinary("ordinary");
    for (const bool ordinaryUp : {false, true}) {
        VpnKey eleven;
        eleven.id = QStringLiteral("eleven");
        for (int i = 0; i < 10; ++i)
            eleven.vlessStatics.push_back(server(QStringLiteral("Server %1").arg(i),
                                                 QStringLiteral("vless-out-%1").arg(i),
                                                 ordinaryUp && i == 2 ? ordinary.port() : closedPort()));
        eleven.vlessStatics.push_back(
            server(QStringLiteral("Торрент"), QStringLiteral("vless-out-10"), excluded.port()));
        XrayStandIn xray(dir.path(), eleven);
        ASSERT_TRUE(waitUntil([&] { return fetch(xray.apiPort).size() == 11; }));
        EXPECT_EQ(throughSocks(xray.socksPort), ordinaryUp ? "ordinary" : "") << "ordinary up: " << ordinaryUp;
    }
}

// A gRPC server that records the raw request bytes of every method and answers with fixed bytes, so
// the encoding is checked against the field tables, not against our own .proto files.
class RawServer : public grpc::CallbackGenericService
{
public:
    std::map<std::string, std::string> answers;
    std::mutex mutex;
    std::map<std::string, std::string> requests;

    // Listens on a free loopback port, written to `port`.
    std::unique_ptr<grpc::Server> serve(int &port)
    {
        grpc::ServerBuilder builder;
        builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
        builder.RegisterCallbackGenericService(this);
        return builder.BuildAndStart();
    }

    grpc::ServerGenericBidiReactor *CreateReactor(grpc::GenericCallbackServerContext *context) override
    {
        class Reactor : public grpc::ServerGenericBidiReactor
        {
        public:
            Reactor(RawServer *server, std::string method)
                : m_server(server)
                , m_method(std::move(method))
            {
                StartRead(&m_request);
            }
            void OnReadDone(bool ok) override
            {
                if (!ok) {
                    Finish(grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "no request"));
                    return;
                }
                std::vector<grpc::Slice> slices;
                (void)m_request.Dump(&slices);
                std::string bytes;
                for (const auto &s : slices)
                    bytes.append(reinterpret_cast<const char *>(s.begin()), s.size());
                std::string answer;
                {
                    std::lock_guard lock(m_server->mutex);
                    m_server->requests[m_method] = bytes;
                    answer = m_server->answers[m_method];
                }
                grpc::Slice slice(answer);
                m_response = grpc::ByteBuffer(&slice, 1);
                StartWriteAndFinish(&m_response, grpc::WriteOptions(), grpc::Status::OK);
            }
            void OnDone() override { delete this; }

        private:
            RawServer *m_server;
            std::string m_method;
            grpc::ByteBuffer m_request;
            grpc::ByteBuffer m_response;
        };
        return new Reactor(this, context->method());
    }
};

std::string fromHex(const char *hex)
{
    std::string out;
    for (const char *p = hex; p[0] && p[1]; p += 2)
        out.push_back(char(std::stoi(std::string(p, 2), nullptr, 16)));
    return out;
}

TEST(XrayApiWire, RequestAndResponseBytesFollowTheFieldTables)
{
    const char *observatory = "/xray.core.app.observatory.command.ObservatoryService/GetOutboundStatus";
    const char *routing = "/xray.app.router.command.RoutingService/OverrideBalancerTarget";
    RawServer raw;
    // GetOutboundStatusResponse{1 status: ObservationResult{1 status: [
    //   {1 alive: true, 2 delay: 120, 4 outboundTag: "vless-out-1~"},
    //   {2 delay: 99999999, 4 outboundTag: "vless-out-2~"},
    //   {1 alive: true, 2 delay: 80, 4 outboundTag: "vless-out-1~"}]}}
    raw.answers[observatory] = fromHex("0a3d"
                                       "0a12"
                                       "0801"
                                       "1078"
                                       "220c766c6573732d6f75742d317e"
                                       "0a13"
                                       "10ffc1d72f"
                                       "220c766c6573732d6f75742d327e"
                                       "0a12"
                                       "0801"
                                       "1050"
                                       "220c766c6573732d6f75742d317e");
    raw.answers[routing] = "";
    int port = 0;
    const std::unique_ptr<grpc::Server> server = raw.serve(port);
    ASSERT_GT(port, 0);

    // A later entry for a tag wins; tags come back as stored.
    EXPECT_EQ(fetch(port),
              (QMap<QString, qint64>{{QStringLiteral("vless-out-1"), 80}, {QStringLiteral("vless-out-2"), 99999999}}));
    overrideTarget(port, QStringLiteral("vless-out-10"));
    std::lock_guard lock(raw.mutex);
    EXPECT_EQ(raw.requests[observatory], "");
    // OverrideBalancerTargetRequest{1 balancerTag: "auto-leastping", 2 target: "vless-out-10~"}
    EXPECT_EQ(raw.requests[routing], fromHex("0a0e6175746f2d6c6561737470696e67"
                                             "120d766c6573732d6f75742d31307e"));
    server->Shutdown();
}

// Each use has a channel of its own and a call waits on a thread of its own. Hundreds of short calls in
// a row and side by side, some cancelled while in flight: each answers, or reports the cancel; none
// crashes, hangs or hands back another call's answer.
TEST(XrayApiWire, ManyShortCallsInARowAndSideBySide)
{
    RawServer raw;
    raw.answers["/xray.core.app.observatory.command.ObservatoryService/GetOutboundStatus"] =
        fromHex("0a10"
                "0a0e"
                "1078"
                "220a766c6573732d6f75747e"); // {delay: 120, outboundTag: "vless-out~"}
    raw.answers["/xray.app.router.command.RoutingService/OverrideBalancerTarget"] = "";
    int port = 0;
    const std::unique_ptr<grpc::Server> server = raw.serve(port);
    ASSERT_GT(port, 0);

    const QMap<QString, qint64> expected{{QStringLiteral("vless-out"), 120}};
    int cancelled = 0;
    for (int i = 0; i < 200; ++i) {
        auto observatory = XrayObservatoryClient::connect(port);
        auto routing = XrayRoutingClient::connect(port);
        auto delays = observatory->fetchDelays();
        auto override = routing->overrideTarget(QStringLiteral("vless-out"));
        if (i % 4 == 0) // let go while the call may still be on its way
            await(routing->shutdown());
        EXPECT_EQ(await(std::move(delays)), expected) << "call " << i;
        try {
            await(std::move(override));
        } catch (const XrayApiError &e) {
            EXPECT_EQ(e.code(), int(grpc::StatusCode::CANCELLED)) << "call " << i;
            EXPECT_EQ(i % 4, 0) << "call " << i;
            ++cancelled;
        }
        await(observatory->shutdown());
        if (i % 4)
            await(routing->shutdown());
    }
    EXPECT_LE(cancelled, 50);
    server->Shutdown();
}

} // namespace
