#include "engine_support.h"

#include "core/utils/sing_box_config_builder.h"

#include <QProcess>
#include <QTcpServer>

namespace {

const QString kProbe = QStringLiteral("http://127.0.0.1/generate_204");

struct Outcome {
    int status = -1;
    QString out;
    QString err;
};

Outcome run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    p.waitForFinished(10000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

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

    QTemporaryDir dir;
};

TEST_F(StandInsTest, EveryConfigurationTheBuildersWriteIsAccepted)
{
    QStringList eleven;
    for (int i = 0; i < 11; ++i)
        eleven << QStringLiteral("Server %1").arg(i);
    const std::vector<std::pair<const char *, VpnKey>> keys = {
        {"one server", keyOf({QStringLiteral("Germany")})},
        {"whitelist and excluded",
         keyOf({QStringLiteral("Germany"), QStringLiteral("Finland БЕЛЫЕ списки"), QStringLiteral("Russia")})},
        {"only excluded", keyOf({QStringLiteral("Russia"), QStringLiteral("Торрент")})},
        {"eleven servers", keyOf(eleven)},
        {"no servers", keyOf({})},
    };
    for (const auto &[what, key] : keys) {
        const QString path = write(QStringLiteral("x.json"), XrayConfigBuilder::build(13000, 13001, key, kProbe));
        const Outcome r =
            run(standInXray(), {QStringLiteral("run"), QStringLiteral("-test"), QStringLiteral("-c"), path});
        EXPECT_EQ(r.status, 0) << what << ": " << r.out.toStdString();
    }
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
        for (const bool emulate113 : {false, true}) {
            const Outcome r = checkSingBox(path, emulate113);
            EXPECT_EQ(r.status, 0) << what << (emulate113 ? " (1.13)" : " (1.12)") << ": " << r.err.toStdString();
        }
    }
}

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
    EXPECT_TRUE(refused.err.startsWith(QLatin1String("FATAL[0000] "))
                && refused.err.contains(QLatin1String("domain resolver")))
        << refused.err.toStdString();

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
    const Outcome broken = run(standInXray(), {QStringLiteral("run"), QStringLiteral("-c"),
                                               write(QStringLiteral("b.json"), QStringLiteral("{"))});
    EXPECT_EQ(broken.status, 23);
    EXPECT_TRUE(broken.out.startsWith(QLatin1String("Failed to start: "))) << broken.out.toStdString();

    QTcpServer busy;
    ASSERT_TRUE(busy.listen(QHostAddress::LocalHost, 0));
    const QString busyConfig =
        write(QStringLiteral("p.json"),
              XrayConfigBuilder::build(13000, busy.serverPort(), keyOf({QStringLiteral("Germany")}), kProbe));
    const Outcome taken = run(standInXray(), {QStringLiteral("run"), QStringLiteral("-c"), busyConfig});
    EXPECT_EQ(taken.status, 23);
    EXPECT_TRUE(taken.out.contains(QLatin1String("address already in use"))) << taken.out.toStdString();
}

TEST_F(StandInsTest, TunAddressesAreTakenAsPrefixesOfEitherFamily)
{
    Json singBox = Json::parse(
        SingBoxConfigBuilder::build(QStringLiteral("sb.log"), 13002, SplitTunnelingConfig::off(), 13001).toStdString());
    EXPECT_EQ(singBox["inbounds"][0]["address"], Json::array({"172.17.0.1/30", "fdfe:dcba:9876::1/126"}));
    const std::vector<std::pair<Json, int>> cases = {
        {Json::array({"172.17.0.1/30", "fdfe:dcba:9876::1/126"}), 0},
        {Json::array({"fdfe:dcba:9876::1/129"}), 1},
        {Json::array({"172.17.0.1"}), 1},
        {Json::array({"fdfe:dcba:9876::zz/126"}), 1},
    };
    for (const auto &[addresses, status] : cases) {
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
    NamedServer upstream("upstream");
    VpnKey key;
    key.id = QStringLiteral("k");
    key.vlessStatics = {server(QStringLiteral("Germany"), QStringLiteral("vless-out-0"), upstream.port())};
    for (const bool accessOn : {false, true}) {
        const int socks = closedPort();
        Json config = Json::parse(XrayConfigBuilder::build(closedPort(), socks, key, kProbe).toStdString());
        EXPECT_EQ(config["log"]["access"], "none");
        if (accessOn)
            config["log"].erase("access");
        QProcess xray;
        xray.start(standInXray(), {QStringLiteral("run"), QStringLiteral("-c"),
                                   write(QStringLiteral("x.json"), QString::fromStdString(config.dump()))});
        QByteArray output;
        ASSERT_TRUE(waitUntil([&] {
            output += xray.readAllStandardOutput();
            return output.contains("started");
        }));
        EXPECT_EQ(throughSocks(socks), "upstream");
        xray.terminate();
        xray.waitForFinished(5000);
        const QString out = QString::fromUtf8(output + xray.readAllStandardOutput());
        const QLatin1String line("accepted tcp:93.184.216.34:80 [socks-in >> vless-out-0");
        EXPECT_EQ(out.contains(line), accessOn) << out.toStdString();
    }
}

} // namespace
