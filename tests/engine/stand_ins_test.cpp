#include "engine_support.h"

#include "core/utils/sing_box_config_builder.h"

#include <QProcess>
#include <QTcpServer>

namespace {

const QString kProbe = QStringLiteral("http://127.0.0.1/generate_204");

// How a program ended. An exit code on Unix lies between 0 and 255, so -1 cannot be mistaken for
// one.
struct Outcome {
    int status = -1;
    QString out;
    QString err;
};

// Blocks until the program ends, for at most ten seconds, so it suits runs that end by themselves:
// a check, a -test run or a refused configuration. exitCode() has a meaning only after a normal
// exit, hence the -1 for a program ended by a signal.
Outcome run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    p.waitForFinished(10000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// The place in the list gives the tag: the second title becomes vless-out-1. Port 443 is only a
// value in the file, as these keys serve tests that send no traffic; the others call server() with
// the port of a listening NamedServer.
VpnKey keyOf(const QStringList &titles)
{
    VpnKey k;
    k.id = QStringLiteral("k");
    for (int i = 0; i < titles.size(); ++i)
        k.vlessStatics.push_back(server(titles[i], QStringLiteral("vless-out-%1").arg(i), 443));
    return k;
}

class StandInsTest : public ::testing::Test
{
protected:
    // The same name gives the same path, so the loops that reuse a name write it again only after
    // the previous program has ended.
    QString write(const QString &name, const QString &text)
    {
        const QString path = dir.filePath(name);
        writeFile(path, text.toUtf8());
        return path;
    }
    Outcome checkSingBox(const QString &path, bool emulate113)
    {
        QStringList args{QStringLiteral("check"), QStringLiteral("-c"), path};
        if (emulate113)
            args << QStringLiteral("--emulate") << QStringLiteral("1.13");
        return run(standInSingBox(), args);
    }

    // googletest makes a new fixture object for each test, so no test sees another's files, and
    // the directory goes when the test ends.
    QTemporaryDir dir;
};

// Acceptance means exit status 0. xray gets -test and sing-box gets check, neither of which starts
// serving, so the fixed ports in the 13000 range need not be free.
TEST_F(StandInsTest, EveryConfigurationTheBuildersWriteIsAccepted)
{
    // Eleven titles give the tags vless-out-0 to vless-out-10, the smallest number at which one
    // tag begins with another (vless-out-1 and vless-out-10). xray selectors match tags by prefix,
    // so this is a case of its own.
    QStringList eleven;
    for (int i = 0; i < 11; ++i)
        eleven << QStringLiteral("Server %1").arg(i);
    const std::vector<std::pair<const char *, VpnKey>> keys = {
        {"one server", keyOf({QStringLiteral("Germany")})},
        {"whitelist and excluded",
         keyOf({QStringLiteral("Germany"), QStringLiteral("Finland БЕЛЫЕ списки"), QStringLiteral("Russia")})},
        {"only excluded", keyOf({QStringLiteral("Russia"), QStringLiteral("Торрент")})},
        {"eleven servers", keyOf(eleven)},
        {"every transport",
         []() {
             // A stays as server() made it; B to E take xhttp, grpc, ws and httpupgrade in turn.
             VpnKey k = keyOf({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D"),
                               QStringLiteral("E")});
             k.vlessStatics[1].type = QStringLiteral("xhttp");
             k.vlessStatics[1].xhttpParams = XhttpParams{QStringLiteral("packet-up"), QStringLiteral("/x"), {}};
             k.vlessStatics[2].type = QStringLiteral("grpc");
             // The grpc options are given in the link's query, as is the httpupgrade path below,
             // where %2Fup is the encoded form of /up.
             k.vlessStatics[2].staticLink = QStringLiteral("vless://u@h:1?type=grpc&serviceName=Tun&authority=a.b");
             // Security changes to tls together with the transport, because REALITY is refused
             // over anything but RAW, XHTTP and gRPC, as the table of bad outbounds further down
             // shows for ws.
             k.vlessStatics[3] = k.vlessStatics[3].copyWith({.security = QStringLiteral("tls"),
                                                             .type = QStringLiteral("ws"),
                                                             .wsParams = WsParams{QStringLiteral("/ws"), {}}});
             k.vlessStatics[4] =
                 k.vlessStatics[4].copyWith({.staticLink = QStringLiteral("vless://u@h:1?type=httpupgrade&path=%2Fup"),
                                             .security = QStringLiteral("tls"),
                                             .type = QStringLiteral("httpupgrade")});
             return k;
         }()},
    };
    for (const auto &[what, key] : keys) {
        const QString path = write(QStringLiteral("x.json"), XrayConfigBuilder::build(13000, 13001, key, kProbe));
        const Outcome r =
            run(standInXray(), {QStringLiteral("run"), QStringLiteral("-test"), QStringLiteral("-c"), path});
        // xray's messages are taken from standard output, sing-box's from standard error.
        EXPECT_EQ(r.status, 0) << what << ": " << r.out.toStdString();
    }
    // The first flag turns splitting on; the second tells bypass (false) from through the tunnel
    // (true). Being on with no program listed is an edge case that must still give a valid file.
    const std::vector<std::pair<const char *, SplitTunnelingConfig>> splits = {
        {"off", SplitTunnelingConfig::off()},
        {"bypass", {true, false, {QStringLiteral("Telegram.exe"), QStringLiteral("steam.exe")}}},
        {"through the tunnel", {true, true, {QStringLiteral("chrome.exe")}}},
        {"on with an empty list", {true, true, {}}},
    };
    for (const auto &[what, split] : splits) {
        const QString path =
            write(QStringLiteral("s.json"),
                  SingBoxConfigBuilder::build(dir.filePath(QStringLiteral("sb.log")), 13002, split, 13001));
        // One and the same file has to pass under both sets of rules, since the builder is not
        // told which version will read it.
        for (const bool emulate113 : {false, true}) {
            const Outcome r = checkSingBox(path, emulate113);
            EXPECT_EQ(r.status, 0) << what << (emulate113 ? " (1.13)" : " (1.12)") << ": " << r.err.toStdString();
        }
    }
}

// The exit status tells the failures apart: 1 for a file sing-box refuses, 23 for one xray cannot
// load, 255 for an xray that loaded its file but could not start serving.
TEST_F(StandInsTest, BadConfigurationsFailTheWayTheRealProgramsDo)
{
    // sing-box 1.13 refuses a dns block without a default domain resolver; 1.12 takes it.
    Json singBox = Json::parse(SingBoxConfigBuilder::build(QStringLiteral("sb.log"), 13002,
                                                           {true, false, {QStringLiteral("steam.exe")}}, 13001)
                                   .toStdString());
    singBox["route"].erase("default_domain_resolver");
    const QString withoutResolver = write(QStringLiteral("s.json"), QString::fromStdString(singBox.dump()));
    EXPECT_EQ(checkSingBox(withoutResolver, false).status, 0);
    const Outcome refused = checkSingBox(withoutResolver, true);
    EXPECT_EQ(refused.status, 1);
    // sing-box colours its level even when its output is not a terminal.
    EXPECT_TRUE(refused.err.startsWith(QLatin1String("\x1b[31mFATAL\x1b[0m[0000] "))
                && refused.err.contains(QLatin1String("domain resolver")))
        << refused.err.toStdString();

    // The resolver is still missing from this object, so the check runs under the 1.12 rules,
    // which have just accepted that. The failure can then come only from the added field.
    singBox["inbounds"][0]["tun_extra"] = true;
    const Outcome unknown =
        checkSingBox(write(QStringLiteral("u.json"), QString::fromStdString(singBox.dump())), false);
    EXPECT_EQ(unknown.status, 1);
    EXPECT_TRUE(unknown.err.contains(QLatin1String("inbounds[0].tun_extra: json: unknown field \"tun_extra\"")))
        << unknown.err.toStdString();

    // xray: unknown keys are ignored, a broken file or a busy port is "Failed to start" with status 23.
    Json xray =
        Json::parse(XrayConfigBuilder::build(13000, 13001, keyOf({QStringLiteral("Germany")}), kProbe).toStdString());
    xray["somethingNew"] = 1;
    EXPECT_EQ(run(standInXray(), {QStringLiteral("run"), QStringLiteral("-test"), QStringLiteral("-c"),
                                  write(QStringLiteral("x.json"), QString::fromStdString(xray.dump()))})
                  .status,
              0);
    // A lone brace is an unterminated object. Even without -test the program ends by itself, as it
    // never gets past reading the file.
    const Outcome broken = run(standInXray(), {QStringLiteral("run"), QStringLiteral("-c"),
                                               write(QStringLiteral("b.json"), QStringLiteral("{"))});
    EXPECT_EQ(broken.status, 23);
    EXPECT_TRUE(broken.out.startsWith(QLatin1String("Failed to start: "))) << broken.out.toStdString();

    // Port 0 lets the system pick a free port. A listening socket is enough to make xray's bind
    // fail, with no accept needed, but it must stay open until the run below has ended.
    QTcpServer busy;
    ASSERT_TRUE(busy.listen(QHostAddress::LocalHost, 0));
    const QString busyConfig =
        write(QStringLiteral("p.json"),
              XrayConfigBuilder::build(13000, busy.serverPort(), keyOf({QStringLiteral("Germany")}), kProbe));
    // A port that is taken fails when the server starts, after the configuration was built: -1.
    const Outcome taken = run(standInXray(), {QStringLiteral("run"), QStringLiteral("-c"), busyConfig});
    // Only the low eight bits of an exit code reach the parent, so -1 arrives as 255.
    EXPECT_EQ(taken.status, 255);
    EXPECT_TRUE(taken.out.contains(QLatin1String("address already in use"))) << taken.out.toStdString();
}

// Only the address list changes between cases, so each refusal has to name that field.
TEST_F(StandInsTest, TunAddressesAreTakenAsPrefixesOfEitherFamily)
{
    Json singBox = Json::parse(
        SingBoxConfigBuilder::build(QStringLiteral("sb.log"), 13002, SplitTunnelingConfig::off(), 13001).toStdString());
    EXPECT_EQ(singBox["inbounds"][0]["address"], Json::array({"172.17.0.1/30", "fdfe:dcba:9876::1/126"}));
    // An entry needs a valid address and a prefix length. Refused in turn are a length of 129
    // where IPv6 ends at 128, an address with no length at all, and one with letters that are not
    // hexadecimal.
    const std::vector<std::pair<Json, int>> cases = {
        {Json::array({"172.17.0.1/30", "fdfe:dcba:9876::1/126"}), 0},
        {Json::array({"fdfe:dcba:9876::1/129"}), 1},
        {Json::array({"172.17.0.1"}), 1},
        {Json::array({"fdfe:dcba:9876::zz/126"}), 1},
    };
    for (const auto &[addresses, status] : cases) {
        // The whole array is replaced, so nothing of the previous case remains and one object can
        // serve the entire loop.
        singBox["inbounds"][0]["address"] = addresses;
        const Outcome r = checkSingBox(write(QStringLiteral("a.json"), QString::fromStdString(singBox.dump())), false);
        EXPECT_EQ(r.status, status) << addresses.dump() << ": " << r.err.toStdString();
        if (status != 0)
            EXPECT_TRUE(r.err.contains(QLatin1String("inbounds[0].address"))) << r.err.toStdString();
    }
}

// xray writes one line per connection, with its destination, unless its access log is "none".
TEST_F(StandInsTest, XrayWritesAccessLinesOnlyWhileItsAccessLogIsOn)
{
    // Listens before the key is built, because the system picks its port and the key must carry
    // it. Declared outside the loop, it outlives both xray runs.
    NamedServer upstream("upstream");
    VpnKey key;
    key.id = QStringLiteral("k");
    key.vlessStatics = {server(QStringLiteral("Germany"), QStringLiteral("vless-out-0"), upstream.port())};
    for (const bool accessOn : {false, true}) {
        const int socks = closedPort();
        Json config = Json::parse(XrayConfigBuilder::build(closedPort(), socks, key, kProbe).toStdString());
        // Holds the builder to switching the access log off. Erasing the entry brings back xray's
        // default, which writes the lines to standard output.
        EXPECT_EQ(config["log"]["access"], "none");
        if (accessOn)
            config["log"].erase("access");
        QProcess xray;
        xray.start(standInXray(), {QStringLiteral("run"), QStringLiteral("-c"),
                                   write(QStringLiteral("x.json"), QString::fromStdString(config.dump()))});
        // Reading from a process consumes the data, so each piece is appended here. That also
        // finds the word "started" when it arrives split over two reads, and keeps early lines for
        // the final check.
        QByteArray output;
        ASSERT_TRUE(waitUntil([&] {
            output += xray.readAllStandardOutput();
            return output.contains("started");
        }));
        EXPECT_EQ(throughSocks(socks), "upstream");
        // The output is judged only after the process has ended: before that, a missing access
        // line could simply be one not yet written.
        xray.terminate();
        xray.waitForFinished(5000);
        const QString out = QString::fromUtf8(output + xray.readAllStandardOutput());
        const QLatin1String line("accepted tcp:93.184.216.34:80 [socks-in >> vless-out-0");
        EXPECT_EQ(out.contains(line), accessOn) << out.toStdString();
    }
}

// Each thing xray refuses in one outbound stops the whole program (exit 23, "Failed to start"), with
// the words of the xray-core check it follows. Starting from a configuration the builder wrote, one
// outbound is changed at a time.
TEST_F(StandInsTest, XrayRefusesTheWholeConfigurationForOneBadOutbound)
{
    // Two servers, of which one outbound is left intact, so a refusal shows that a good outbound
    // does not save the configuration.
    VpnKey key = keyOf({QStringLiteral("Germany"), QStringLiteral("France")});
    const Json good = Json::parse(XrayConfigBuilder::build(13000, 13001, key, kProbe).toStdString());
    // `change` edits a copy of the good configuration; `says` is a fragment expected in the output
    // after "Failed to start: ".
    struct Case {
        const char *what;
        std::function<void(Json &)> change;
        const char *says;
    };
    // The explicit reference return type matters here and in `user`: plain deduction would return
    // a copy, and the edits would never reach the configuration.
    const auto stream = [](Json &c) -> Json & { return c["outbounds"][1]["streamSettings"]; };
    const auto user = [](Json &c) -> Json & { return c["outbounds"][1]["settings"]["vnext"][0]["users"][0]; };
    // Some values sit just outside a limit: "abc" has an odd number of hex digits, the long short
    // id has 18 where 16 (eight bytes) is the most, the user id ends in a letter that is not
    // hexadecimal, and 40000 exceeds the int16 maximum of 32767. Messages call the public key
    // "password". The last case empties a balancer's selector rather than touching an outbound.
    const std::vector<Case> cases = {
        {"no public key", [&](Json &c) { stream(c)["realitySettings"]["publicKey"] = nullptr; }, "empty \"password\""},
        {"a made-up key", [&](Json &c) { stream(c)["realitySettings"]["publicKey"] = "demo-public-key"; },
         "invalid \"password\": demo-public-key"},
        {"odd short id", [&](Json &c) { stream(c)["realitySettings"]["shortId"] = "abc"; }, "invalid \"shortId\""},
        {"long short id", [&](Json &c) { stream(c)["realitySettings"]["shortId"] = "0123456789abcdef01"; },
         "too long \"shortId\""},
        {"unknown fingerprint", [&](Json &c) { stream(c)["realitySettings"]["fingerprint"] = "netscape"; },
         "unknown \"fingerprint\": netscape"},
        {"REALITY over ws", [&](Json &c) { stream(c)["network"] = "ws"; }, "REALITY only supports RAW, XHTTP and gRPC"},
        {"no REALITY settings", [&](Json &c) { stream(c).erase("realitySettings"); }, "Empty \"realitySettings\""},
        {"removed transport", [&](Json &c) { stream(c)["network"] = "h2"; }, "has been removed"},
        {"unknown transport", [&](Json &c) { stream(c)["network"] = "pigeon"; }, "unknown transport protocol: pigeon"},
        {"unknown security", [&](Json &c) { stream(c)["security"] = "ssl"; }, "Unknown security \"ssl\""},
        {"xhttp mode",
         [&](Json &c) {
             // REALITY is allowed over xhttp, so the change of network alone is valid and the mode
             // is what gets refused.
             stream(c)["network"] = "xhttp";
             stream(c)["xhttpSettings"] = Json::parse(R"({"mode":"stream-both"})");
         },
         "unsupported mode: stream-both"},
        {"flow", [&](Json &c) { user(c)["flow"] = "xtls-rprx-direct"; }, "doesn't support \"xtls-rprx-direct\""},
        {"user id", [&](Json &c) { user(c)["id"] = "0b6f8c1e-4d2a-4a57-9a31-1c2d3e4f5a6x"; }, "invalid UUID"},
        {"no encryption", [&](Json &c) { user(c).erase("encryption"); }, "please add/set \"encryption\":\"none\""},
        {"mux beyond int16", [&](Json &c) { c["outbounds"][1]["mux"] = Json::parse(R"({"concurrency":40000})"); },
         "of type int16"},
        {"empty balancer", [&](Json &c) { c["routing"]["balancers"][0]["selector"] = Json::array(); },
         "empty selector list"},
    };
    for (const Case &c : cases) {
        // A fresh copy each time, so that the faults do not add up and each message belongs to its
        // own case.
        Json config = good;
        c.change(config);
        const Outcome r = run(standInXray(), {QStringLiteral("run"), QStringLiteral("-c"),
                                              write(QStringLiteral("x.json"), QString::fromStdString(config.dump()))});
        EXPECT_EQ(r.status, 23) << c.what;
        EXPECT_TRUE(r.out.startsWith(QLatin1String("Failed to start: ")) && r.out.contains(QString::fromUtf8(c.says)))
            << c.what << ": " << r.out.toStdString();
    }
}

// A stand-in xray run on a configuration, with its SOCKS port; output is collected until it ends.
class RunningXray
{
public:
    // Blocks until the program prints "started" or waitUntil gives up after ten seconds. A failure
    // is not reported here but left in `started`, which a test must assert before it connects.
    RunningXray(const QString &path, int socks)
        : socks(socks)
    {
        process.start(standInXray(), {QStringLiteral("run"), QStringLiteral("-c"), path});
        started = waitUntil([this] {
            output += process.readAllStandardOutput();
            return output.contains("started");
        });
    }
    ~RunningXray()
    {
        // Killing and then waiting means the process is gone and its ports are free when the
        // destructor returns. The look-up test relies on this: its second xray uses the same SOCKS
        // port as its first.
        process.kill();
        process.waitForFinished(5000);
    }
    // Fetches what has arrived since the last call and returns the entire output, so it can be
    // polled from waitUntil without losing lines.
    QString outputSoFar()
    {
        output += process.readAllStandardOutput();
        return QString::fromUtf8(output);
    }

    QProcess process;
    QByteArray output;
    bool started = false;
    int socks;
};

// A DNS query over TCP, through the SOCKS port to 1.1.1.1:53; the answer's length, 0 when none came.
int lookUpThroughSocks(int socksPort, const std::string &name)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(uint16_t(socksPort));
    // A read gives up after five seconds, so a query that is never answered yields 0 instead of
    // hanging the test.
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    int got = 0;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
        // SOCKS5 greeting: version 5, one method offered, no authentication.
        const unsigned char hello[3] = {5, 1, 0};
        // SOCKS5 CONNECT to an IPv4 address; the last two bytes are the port, high byte first.
        const unsigned char request[10] = {5, 1, 0, 1, 1, 1, 1, 1, 0, 53};
        unsigned char reply[10];
        // The twelve-byte DNS header: an id, the flag that asks for recursion, a count of one
        // question, and three counts of zero.
        std::string query = {'\x12', '\x34', '\x01', '\x00', 0, 1, 0, 0, 0, 0, 0, 0};
        // Writes each label after its length. For "example.com" the first turn finds the dot at 7
        // and writes 7 and "example"; the second starts at 8, finds no dot, takes the end at 11
        // and writes 3 and "com"; `begin` is then 12, past the size, and the loop ends.
        for (size_t begin = 0; begin <= name.size();) {
            size_t dot = name.find('.', begin);
            if (dot == std::string::npos)
                dot = name.size();
            query += char(dot - begin);
            query += name.substr(begin, dot - begin);
            begin = dot + 1;
        }
        // The zero that ends the name, then type A and class IN. The length is passed because the
        // literal begins with a zero byte and would otherwise be read as empty.
        query += std::string("\0\0\1\0\1", 5);
        // DNS over TCP puts a two-byte length, high byte first, before the message: for
        // "example.com" 12 + 12 + 5 = 29, sent as 0 and 29. The braces build a string of those two
        // bytes; parentheses would mean a count and a fill character.
        const std::string framed = std::string{char(query.size() >> 8), char(query.size())} + query;
        unsigned char length[2];
        // Each step runs only if the one before it succeeded, so any refusal, short write or
        // timeout leaves `got` at 0. Only the answer's length prefix is read, not its body.
        if (::write(fd, hello, 3) == 3 && ::read(fd, reply, 2) == 2 && ::write(fd, request, 10) == 10
            && ::read(fd, reply, 10) == 10 && reply[1] == 0
            && ::write(fd, framed.data(), framed.size()) == ssize_t(framed.size()) && ::read(fd, length, 2) == 2)
            got = (length[0] << 8) | length[1];
    }
    ::close(fd);
    return got;
}

// An application's look-up reaches xray's DNS outbound; xray's own query for it must leave through a
// server of the key, not beside the tunnel. The stand-in prints the route of every such query.
TEST_F(StandInsTest, XrayOwnLookUpsLeaveThroughTheTunnel)
{
    NamedServer upstream("upstream");
    VpnKey key;
    key.id = QStringLiteral("k");
    key.vlessStatics = {server(QStringLiteral("Germany"), QStringLiteral("vless-out-0"), upstream.port())};
    const int socks = closedPort();
    const Json config = Json::parse(XrayConfigBuilder::build(closedPort(), socks, key, kProbe).toStdString());
    {
        // The block ends this xray before the second one starts on the same port.
        RunningXray xray(write(QStringLiteral("x.json"), QString::fromStdString(config.dump())), socks);
        ASSERT_TRUE(xray.started);
        // A DNS header alone takes twelve bytes, so a greater length means the answer carries more
        // than a bare header.
        EXPECT_GT(lookUpThroughSocks(socks, "example.com"), 12);
        // The line reaches this process through a pipe and may come later than the answer itself,
        // so it is waited for.
        EXPECT_TRUE(waitUntil([&] { return xray.outputSoFar().contains(QLatin1String("dns query example.com")); }));
        const QString out = xray.outputSoFar();
        EXPECT_TRUE(out.contains(QLatin1String("dns query example.com to 1.1.1.1:53 [dns-internal >> vless-out-0~]")))
            << out.toStdString();
        EXPECT_FALSE(out.contains(QLatin1String(">> direct]"))) << out.toStdString();
    }
    // The same configuration without the DNS tag: the query would leave in clear, and the stand-in sees it.
    Json untagged = config;
    // The tag is what routing recognises the query by; without it the inbound part of the printed
    // route is empty and the query goes to the direct outbound.
    untagged["dns"].erase("tag");
    RunningXray xray(write(QStringLiteral("u.json"), QString::fromStdString(untagged.dump())), socks);
    ASSERT_TRUE(xray.started);
    // The result is not used: only the printed route counts. Another name than before keeps the
    // two look-ups distinct.
    lookUpThroughSocks(socks, "example.org");
    EXPECT_TRUE(waitUntil([&] {
        return xray.outputSoFar().contains(QLatin1String("example.org to 1.1.1.1:53 [ >> direct]"));
    })) << xray.outputSoFar().toStdString();
}

// With no live server (before the first probe, or every server down) xray sends traffic through its
// first outbound: the builder puts a server of the automatic choice there, never an excluded one.
TEST_F(StandInsTest, WithNothingAliveTrafficTakesTheFirstOutbound)
{
    // The excluded server comes first in the key, so a builder that merely kept the key's order
    // would put it in the first outbound and the test would see its name.
    NamedServer excluded("excluded"), automatic("automatic");
    VpnKey key;
    key.id = QStringLiteral("k");
    key.vlessStatics = {server(QStringLiteral("Russia"), QStringLiteral("vless-out-0"), excluded.port()),
                        server(QStringLiteral("Germany"), QStringLiteral("vless-out-1"), automatic.port())};
    const int socks = closedPort();
    // Probes only every ten minutes: nothing is known alive while the test runs.
    Json config = Json::parse(XrayConfigBuilder::build(closedPort(), socks, key, kProbe).toStdString());
    // With an empty selector the observatory has no outbound to probe, so no server can become
    // known as alive, however long the test takes.
    config["observatory"]["subjectSelector"] = Json::array();
    RunningXray xray(write(QStringLiteral("x.json"), QString::fromStdString(config.dump())), socks);
    ASSERT_TRUE(xray.started);
    EXPECT_EQ(throughSocks(socks), "automatic");
}

} // namespace

namespace {

// sing-box closes on SIGTERM (routes and TUN device taken down) and ends only then; the stand-in logs
// both ends of that close, which can be made to take a while.
TEST_F(StandInsTest, SingBoxClosesOnSigtermBeforeItEnds)
{
    // This program's progress is followed through the log file named in its configuration, not
    // through its output.
    const QString log = dir.filePath(QStringLiteral("sb.log"));
    const QString path =
        write(QStringLiteral("s.json"),
              SingBoxConfigBuilder::build(log, closedPort(), SplitTunnelingConfig::off(), closedPort()));
    QProcess singBox;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KELVO_SINGBOX_CLOSE_MS"), QStringLiteral("300"));
    singBox.setProcessEnvironment(env);
    singBox.start(standInSingBox(), {QStringLiteral("run"), QStringLiteral("-c"), path});
    // The signal is sent only after the start is logged, so that there is a running service to
    // close.
    ASSERT_TRUE(waitUntil([&] { return readFile(log).contains("sing-box started"); }));
    singBox.terminate();
    ASSERT_TRUE(singBox.waitForFinished(5000));
    // A process that SIGTERM simply killed would count as a crash exit; a normal one shows that
    // the signal was handled.
    EXPECT_EQ(singBox.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(singBox.exitCode(), 0);
    const QByteArray written = readFile(log);
    // A missing "closed" fails too: indexOf then gives -1, which is not greater than the position
    // of "closing".
    EXPECT_TRUE(written.contains("sing-box closing")
                && written.indexOf("sing-box closing") < written.indexOf("sing-box closed"))
        << written.toStdString();
}

} // namespace
