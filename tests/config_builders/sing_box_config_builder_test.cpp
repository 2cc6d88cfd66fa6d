/*
 * Checks the sing-box configuration text for its three routing shapes: everything through the
 * tunnel, listed applications around it, or only the listed applications through it. In each shape
 * the TUN inbound takes the traffic, and socks-out passes the tunnelled part to the local SOCKS
 * port. The golden tests compare whole strings, so key order and spacing count, while the others
 * parse the document and look at single parts. Those parts are often reached by rule index, so the
 * order of the route rules is itself under test.
 */
#include "core/utils/sing_box_config_builder.h"

#include "test_support.h"

namespace {

const QString kLog = QStringLiteral("C:/Users/u/AppData/Roaming/kelvo/runtime/sing-box.log");

// Leaves out the access argument, so its default applies. Text that does not parse is recorded as
// a failure, but the test goes on with a null document.
Json build(const SplitTunnelingConfig &config)
{
    auto j = json::parse(SingBoxConfigBuilder::build(kLog, 13002, config, 13001));
    EXPECT_TRUE(j.has_value());
    return j.value_or(Json());
}

// Sets the switch on, yet the result counts as active only when apps is not empty.
SplitTunnelingConfig active(bool routeThroughVpn, QStringList apps) { return {true, routeThroughVpn, std::move(apps)}; }

// The part shared by both golden documents, up to the comma after the outbounds, so the caller
// must append the route block directly. %1 stands unquoted because strict_route is a JSON boolean:
// true without split tunnelling, false with it.
const char *kHead =
    R"({"log":{"disabled":false,"level":"warning","output":"C:/Users/u/AppData/Roaming/kelvo/runtime/sing-box.log",)"
    R"("timestamp":true},)"
    R"("inbounds":[{"tag":"tun-in","type":"tun","interface_name":"KelvoVPN","domain_strategy":"prefer_ipv4",)"
    R"("address":["172.17.0.1/30","fdfe:dcba:9876::1/126"],"mtu":1280,"stack":"system","auto_route":true,"strict_route":%1,)"
    R"("sniff_override_destination":true}],)"
    R"("outbounds":[{"type":"socks","tag":"socks-out","server":"127.0.0.1","server_port":13001,"version":"5"},)"
    R"({"type":"direct","tag":"direct"}],)";

TEST(SingBoxConfigBuilder, GoldenDocumentWithoutSplitTunnelling)
{
    // The rule for xray's own processes comes first, as the first match wins. Without it xray's
    // connections to its servers would enter the TUN, go to socks-out and come back to xray in a
    // loop. This shape has neither a dns block nor a hijack-dns rule.
    const QString expected =
        QString::fromUtf8(kHead).arg(QStringLiteral("true"))
        + QStringLiteral(R"("route":{"auto_detect_interface":true,"rules":[)"
                         R"({"process_name":["xray","xray.exe"],"outbound":"direct"},)"
                         R"({"network":"tcp,udp","outbound":"socks-out"}],"final":"socks-out"},)"
                         R"("experimental":{"clash_api":{"external_controller":"127.0.0.1:13002"}}})");
    EXPECT_EQ(SingBoxConfigBuilder::build(kLog, 13002, SplitTunnelingConfig::off(), 13001), expected);
    // Switched on with an empty list is the same document.
    EXPECT_EQ(SingBoxConfigBuilder::build(kLog, 13002, active(false, {}), 13001), expected);
    // Had the direction been applied to an empty list, final would be direct and nothing would be
    // tunnelled. An empty list therefore keeps everything in the tunnel in both directions.
    EXPECT_EQ(SingBoxConfigBuilder::build(kLog, 13002, active(true, {}), 13001), expected);
}

TEST(SingBoxConfigBuilder, GoldenDocumentBypassingTheTunnel)
{
    const QString expected =
        QString::fromUtf8(kHead).arg(QStringLiteral("false"))
        + QStringLiteral(
            R"("route":{"auto_detect_interface":true,"rules":[)"
            R"({"process_name":["xray","xray.exe"],"outbound":"direct"},{"port":53,"action":"hijack-dns"},)"
            R"({"process_name":["Telegram.exe","telegram.exe","steam.exe"],"outbound":"direct"}],)"
            R"("final":"socks-out","default_domain_resolver":"dns-direct"},)"
            R"("dns":{"servers":[{"tag":"dns-direct","type":"local"},)"
            R"({"tag":"dns-proxy","type":"udp","server":"1.1.1.1","detour":"socks-out"}],)"
            R"("rules":[{"process_name":["Telegram.exe","telegram.exe","steam.exe"],"server":"dns-direct"}],)"
            R"("final":"dns-proxy","strategy":"prefer_ipv4"},)"
            R"("experimental":{"clash_api":{"external_controller":"127.0.0.1:13002"}}})");
    EXPECT_EQ(SingBoxConfigBuilder::build(
                  kLog, 13002, active(false, {QStringLiteral("Telegram.exe"), QStringLiteral("steam.exe")}), 13001),
              expected);
}

TEST(SingBoxConfigBuilder, RouteThroughVpnSendsOnlyTheListThroughTheTunnel)
{
    const Json j = build(active(true, {QStringLiteral("Chrome.exe"), QStringLiteral("notepad.exe")}));
    EXPECT_EQ(j["inbounds"][0]["strict_route"], false);
    EXPECT_EQ(j["route"]["rules"][0], Json::parse(R"({"process_name":["xray","xray.exe"],"outbound":"direct"})"));
    // Look-ups go to the DNS block, whose rules send the listed applications' ones through the tunnel.
    EXPECT_EQ(j["route"]["rules"][1], Json::parse(R"({"port":53,"action":"hijack-dns"})"));
    EXPECT_EQ(j["route"]["rules"][2],
              Json::parse(R"({"process_name":["Chrome.exe","chrome.exe","notepad.exe"],"outbound":"socks-out"})"));
    // Compared with bypassing, the outbound of the listed applications and final change places,
    // and so do the two DNS servers. The default resolver stays dns-direct in both directions.
    EXPECT_EQ(j["route"]["final"], "direct");
    EXPECT_EQ(j["route"]["default_domain_resolver"], "dns-direct");
    EXPECT_EQ(j["dns"]["rules"][0]["server"], "dns-proxy");
    EXPECT_EQ(j["dns"]["final"], "dns-direct");
    // The direct resolver carries no detour (sing-box refuses a detour to a plain direct outbound).
    EXPECT_EQ(j["dns"]["servers"][0], Json::parse(R"({"tag":"dns-direct","type":"local"})"));
    // Iteration gives the keys in document order, which is not alphabetical here, so this also
    // shows that Json keeps the order of insertion.
    std::vector<std::string> top;
    for (auto it = j.begin(); it != j.end(); ++it)
        top.push_back(it.key());
    EXPECT_EQ(top, (std::vector<std::string>{"log", "inbounds", "outbounds", "route", "dns", "experimental"}));
}

TEST(SingBoxConfigBuilder, ProcessNamesAddLowerCaseTwinsWithoutDuplicates)
{
    struct Case {
        QStringList apps;
        QStringList expected;
    };
    // Each name is followed at once by its lower-case twin, and a name already in the list is
    // skipped. For App.EXE and app.exe, the twin of the first already covers the second. In the
    // reverse order App.EXE is still added, as only its twin is a duplicate. The Cyrillic case
    // needs Unicode lower-casing, not just ASCII.
    const std::vector<Case> cases = {
        {{QStringLiteral("Chrome.exe"), QStringLiteral("notepad.exe")},
         {QStringLiteral("Chrome.exe"), QStringLiteral("chrome.exe"), QStringLiteral("notepad.exe")}},
        {{QStringLiteral("App.EXE"), QStringLiteral("app.exe")},
         {QStringLiteral("App.EXE"), QStringLiteral("app.exe")}},
        {{QStringLiteral("app.exe"), QStringLiteral("App.EXE")},
         {QStringLiteral("app.exe"), QStringLiteral("App.EXE")}},
        {{QStringLiteral("a.exe"), QStringLiteral("a.exe")}, {QStringLiteral("a.exe")}},
        {{QStringLiteral("Яндекс.exe")}, {QStringLiteral("Яндекс.exe"), QStringLiteral("яндекс.exe")}},
    };
    for (const Case &c : cases) {
        for (const bool route : {true, false}) {
            const Json j = build(active(route, c.apps));
            // Index 2 is the application rule, after the xray and hijack-dns rules. It exists only
            // because each case has a non-empty list.
            EXPECT_EQ(j["route"]["rules"][2]["process_name"], Json(c.expected)) << c.apps.join(u',').toStdString();
            EXPECT_EQ(j["dns"]["rules"][0]["process_name"], Json(c.expected));
        }
    }
}

TEST(SingBoxConfigBuilder, PortsAndConfigConstants)
{
    // Both ports differ from those of the other tests here, so a port fixed inside the builder
    // would show up.
    const Json j = json::parse(SingBoxConfigBuilder::build(QStringLiteral("/tmp/x.log"), 13999,
                                                           SplitTunnelingConfig::off(), 13555))
                       .value();
    EXPECT_TRUE(j["outbounds"][0]["server_port"].is_number_integer());
    EXPECT_EQ(j["outbounds"][0]["server_port"], 13555);
    EXPECT_EQ(j["outbounds"][0]["version"], "5");
    EXPECT_EQ(j["experimental"]["clash_api"]["external_controller"], "127.0.0.1:13999");
    EXPECT_EQ(j["log"]["output"], "/tmp/x.log");

    EXPECT_FALSE(SplitTunnelingConfig::off().isActive());
    // off() has routeThroughVpn set to true, which the equality compares even though it has no
    // effect while the switch is off.
    EXPECT_EQ(SplitTunnelingConfig::off(), (SplitTunnelingConfig{false, true, {}}));
    // isActive needs both the switch and a non-empty list: a list without the switch fails, the
    // switch without a list fails, and only the two together pass.
    EXPECT_FALSE((SplitTunnelingConfig{false, true, {QStringLiteral("a.exe")}}).isActive());
    EXPECT_FALSE(active(true, {}).isActive());
    EXPECT_TRUE(active(false, {QStringLiteral("a.exe")}).isActive());
    EXPECT_EQ(toString(SplitTunnelingMode::bypassVpn), QStringLiteral("SplitTunnelingMode.bypassVpn"));
}

} // namespace
