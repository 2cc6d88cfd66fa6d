/*
 * Checks how a VpnKey becomes an xray configuration, first as one golden text and then part by
 * part. Server tags tie the document together: each gets a trailing ~ and names an outbound, a
 * target the observatory measures and, if the title allows it, a candidate of the leastPing
 * balancer. The routing rules send SOCKS traffic and xray's own look-ups to that balancer, so a
 * wrong selector changes which server carries the traffic. The helpers lead from a link or a
 * minimal server to a key, to the parsed document and to its first outbound.
 */
#include "core/utils/vless_parser.h"
#include "core/utils/xray_config_builder.h"
#include "core/utils/xray_tags.h"

#include <QSet>

#include "test_support.h"

namespace {

// Expected unchanged as the observatory's probeURL.
const QString kProbe = QStringLiteral("http://probe.test/generate_204");
// A REALITY public key as servers publish it: 32 bytes of unpadded base64url.
const QString kPublicKey = QStringLiteral("F7Zzs5evz6n6EPxLbf4h1HjcoNGD2B7ZA8So-Ok2-A0");

// The number given as tag ends up in the server's tag: 3 becomes vless-out-3, written as
// vless-out-3~ in the configuration. A link that does not parse is reported with its text, and the
// test goes on with a default server.
VlessStatic parsed(const char *link, int tag)
{
    auto s = VlessParser::parseUrl(QString::fromUtf8(link), tag);
    EXPECT_TRUE(s.has_value()) << link;
    return s.value_or(VlessStatic{});
}

// Leaves out the access argument, which gives the form seen in the golden document: SOCKS with
// noauth and the API as a TCP inbound on apiPort.
Json buildJson(const VpnKey &key, int apiPort = 13000, int socksPort = 13001)
{
    const QString text = XrayConfigBuilder::build(apiPort, socksPort, key, kProbe);
    auto j = json::parse(text);
    EXPECT_TRUE(j.has_value());
    return j.value_or(Json());
}

// Security is not set here and the default leads to a REALITY block, so a well-formed public key
// is needed or the builder drops the server. The link has no query, which matters for grpc and
// httpupgrade, whose settings are read from the link text and not from fields.
VlessStatic minimal(const QString &title, const QString &tag)
{
    VlessStatic s;
    s.staticLink = QStringLiteral("vless://u@h:1");
    s.tag = tag;
    s.title = title;
    s.address = QStringLiteral("h.example");
    s.port = 443;
    s.uuid = QStringLiteral("u");
    s.publicKey = kPublicKey;
    return s;
}

// Index 0 is the given server only while the builder accepts it, since refused servers get no
// outbound and dns-out comes last. The result is a copy, because the document it is taken from is
// a temporary.
Json outboundFor(const VlessStatic &s, const QString &overrideSni = {})
{
    VpnKey k;
    k.id = QStringLiteral("k");
    k.overrideSni = overrideSni;
    k.vlessStatics = {s};
    return buildJson(k)["outbounds"][0];
}

TEST(XrayConfigBuilder, GoldenDocumentForARealisticKey)
{
    VpnKey key;
    key.id = QStringLiteral("key-42");
    key.title = QStringLiteral("Kelvo");
    // The three links cover different paths: REALITY over tcp with every option given, TLS over ws
    // with alpn and mux, and REALITY over xhttp without sni, sid or fp. The numbers 0, 1 and 3
    // leave a gap on purpose of the check: tags must follow the number given to the parser, not
    // the position in the list.
    key.vlessStatics = {
        parsed("vless://11111111-2222-4333-8444-555555555555@de1.kelvo.test:443?type=tcp&security=reality"
               "&pbk=F7Zzs5evz6n6EPxLbf4h1HjcoNGD2B7ZA8So-Ok2-A0&sid=0a1b&sni=www.microsoft.com&fp=chrome&flow=xtls-"
               "rprx-vision#Germany%201",
               0),
        parsed("vless://66666666-2222-4333-8444-555555555555@fi2.kelvo.test:8443?type=ws&security=tls"
               "&sni=fi.kelvo.test&path=%2Fws&alpn=h2,http/1.1&mux=8#Finland%202",
               1),
        parsed("vless://77777777-2222-4333-8444-555555555555@ru.kelvo.test:443?type=xhttp&security=reality"
               "&pbk=3wPbtP45C398DZ0dWa8KJYe9Be9WW4s8XA81HIpzHwk&mode=packet-up&path=%2Fxh#%D0%A0%D0%BE%D1%81%D1%81%D0%"
               "B8%D1%8F%20"
               "%D0%91%D0%B5%D0%BB%D1%8B%D0%B5%20%D1%81%D0%BF%D0%B8%D1%81%D0%BA%D0%B8",
               3),
    };
    // Set by hand on the parsed server. The missing interval must appear as null in the fragment
    // block instead of being left out.
    key.vlessStatics[2].fragmentParams =
        FragmentParams{QStringLiteral("tlshello"), QStringLiteral("100-200"), std::nullopt};

    // Several values here are fallbacks. The ws link names no host, so Host takes the sni,
    // fi.kelvo.test. The third link has no sni, so serverName is its address, its missing sid
    // becomes a null shortId and its missing fp becomes chrome. That server has an outbound and is
    // measured by the observatory, but its title keeps it out of the balancer's selector. In the
    // rules the first match wins, so the one for dns-internal must stand before the one for port
    // 53.
    const QString expected = QStringLiteral(
        R"({"keyID":"key-42",)"
        R"("log":{"loglevel":"warning","access":"none"},)"
        R"("dns":{"servers":[{"address":"1.1.1.1","port":53,"domains":[]},{"address":"8.8.8.8","port":53,"domains":[]}],)"
        R"("queryStrategy":"UseIP","tag":"dns-internal"},)"
        R"("inbounds":[{"listen":"127.0.0.1","port":13001,"protocol":"socks","settings":{"auth":"noauth","udp":true},)"
        R"("sniffing":{"enabled":true,"destOverride":["http","tls"]},"tag":"socks-in"},)"
        R"({"tag":"api-in","listen":"127.0.0.1","port":13000,"protocol":"dokodemo-door","settings":{"address":"127.0.0.1"}}],)"
        R"("outbounds":[)"
        R"({"protocol":"vless","tag":"vless-out-0~","settings":{"vnext":[{"address":"de1.kelvo.test","port":443,)"
        R"("users":[{"id":"11111111-2222-4333-8444-555555555555","flow":"xtls-rprx-vision","encryption":"none"}]}]},)"
        R"("streamSettings":{"network":"tcp","security":"reality","realitySettings":{"fingerprint":"chrome",)"
        R"("serverName":"www.microsoft.com","publicKey":"F7Zzs5evz6n6EPxLbf4h1HjcoNGD2B7ZA8So-Ok2-A0","shortId":"0a1b"}}},)"
        R"({"protocol":"vless","tag":"vless-out-1~","settings":{"vnext":[{"address":"fi2.kelvo.test","port":8443,)"
        R"("users":[{"id":"66666666-2222-4333-8444-555555555555","flow":"","encryption":"none"}]}]},)"
        R"("streamSettings":{"network":"ws","security":"tls","tlsSettings":{"allowInsecure":false,)"
        R"("serverName":"fi.kelvo.test","fingerprint":"chrome","alpn":["h2","http/1.1"]},)"
        R"("wsSettings":{"path":"/ws","headers":{"Host":"fi.kelvo.test"}}},)"
        R"("mux":{"enabled":true,"concurrency":8}},)"
        R"({"protocol":"vless","tag":"vless-out-3~","settings":{"vnext":[{"address":"ru.kelvo.test","port":443,)"
        R"("users":[{"id":"77777777-2222-4333-8444-555555555555","flow":"","encryption":"none"}]}]},)"
        R"("streamSettings":{"network":"xhttp","security":"reality","realitySettings":{"fingerprint":"chrome",)"
        R"("serverName":"ru.kelvo.test","publicKey":"3wPbtP45C398DZ0dWa8KJYe9Be9WW4s8XA81HIpzHwk","shortId":null},)"
        R"("xhttpSettings":{"host":"","mode":"packet-up","path":"/xh","scMaxConcurrentPosts":10,)"
        R"("scMaxEachPostBytes":1000000,"scMinPostsIntervalMs":30}},)"
        R"("fragment":{"packets":"tlshello","length":"100-200","interval":null}},)"
        R"({"protocol":"dns","tag":"dns-out"}],)"
        R"("api":{"tag":"api","services":["RoutingService","ObservatoryService"]},)"
        R"("observatory":{"subjectSelector":["vless-out-0~","vless-out-1~","vless-out-3~"],)"
        R"("probeURL":"http://probe.test/generate_204","probeInterval":"300s","enableConcurrency":true},)"
        R"("routingSettings":{"enableStats":true},)"
        R"("routing":{"domainStrategy":"IPIfNonMatch","balancers":[{"tag":"auto-leastping",)"
        R"("selector":["vless-out-0~","vless-out-1~"],"strategy":{"type":"leastPing"}}],)"
        R"("rules":[{"inboundTag":["dns-internal"],"balancerTag":"auto-leastping"},)"
        R"({"type":"field","port":53,"network":"udp,tcp","outboundTag":"dns-out"},)"
        R"({"type":"field","protocol":["dns"],"outboundTag":"dns-out"},)"
        R"({"inboundTag":["api-in"],"outboundTag":"api"},)"
        R"({"ruleTag":"mainrule","inboundTag":["socks-in"],"balancerTag":"auto-leastping"}]}})");
    // Compares text, not parsed values, so a changed key order fails as well.
    EXPECT_EQ(XrayConfigBuilder::build(13000, 13001, key, kProbe), expected);
}

// xray stops at the first outbound it cannot build, so one bad server must not reach it; and with no
// live server xray sends everything through its first outbound, which must be one the automatic choice
// may take.
TEST(XrayConfigBuilder, LeavesOutRefusedServersAndLeadsWithAnAutomaticOne)
{
    VpnKey k;
    k.id = QStringLiteral("k");
    // The builder refuses t1 for its malformed public key and t3 for its h2 transport, which
    // leaves t0, t2, t4 and t5. The titles of t0 and t2 bar them from the automatic choice, so t4
    // is the first server that may lead.
    k.vlessStatics = {
        minimal(QStringLiteral("Russia 1"), QStringLiteral("t0")),
        minimal(QStringLiteral("Germany bad key"), QStringLiteral("t1")).copyWith({.publicKey = QStringLiteral("pk")}),
        minimal(QStringLiteral("Finland белые списки"), QStringLiteral("t2")),
        minimal(QStringLiteral("France h2"), QStringLiteral("t3")).copyWith({.type = QStringLiteral("h2")}),
        minimal(QStringLiteral("Germany 2"), QStringLiteral("t4")),
        minimal(QStringLiteral("Sweden"), QStringLiteral("t5")),
    };
    const Json j = buildJson(k);
    std::vector<std::string> outbounds;
    for (const Json &o : j["outbounds"])
        outbounds.push_back(o["tag"].get<std::string>());
    // Only t4 moves, to the front. The others keep their order, giving t4, t0, t2, t5, and dns-out
    // still closes the list.
    EXPECT_EQ(outbounds, (std::vector<std::string>{"t4~", "t0~", "t2~", "t5~", "dns-out"}));
    // The observatory keeps the order of the key and includes the servers barred from the
    // automatic choice. The move to the front touches the outbounds alone.
    EXPECT_EQ(j["observatory"]["subjectSelector"], Json::parse(R"(["t0~","t2~","t4~","t5~"])"));
    EXPECT_EQ(j["routing"]["balancers"][0]["selector"], Json::parse(R"(["t4~","t5~"])"));

    // Every server excluded or whitelisted: the balancer takes them all, and the first stays first.
    k.vlessStatics = {minimal(QStringLiteral("Russia"), QStringLiteral("t0")),
                      minimal(QStringLiteral("белые списки"), QStringLiteral("t1"))};
    EXPECT_EQ(buildJson(k)["outbounds"][0]["tag"], "t0~");
}

// xray's DNS client dispatches its own queries from the inbound tag of the dns block; they must take the
// balancer (into the tunnel), not fall through to the port-53 rule and out through the plain dialer.
TEST(XrayConfigBuilder, XrayOwnLookUpsTakeTheBalancer)
{
    // One ordinary server is enough, as the rule under test does not depend on the number of
    // servers.
    VpnKey k;
    k.id = QStringLiteral("k");
    k.vlessStatics = {minimal(QStringLiteral("Germany"), QStringLiteral("t0"))};
    const Json j = buildJson(k);
    // Fatal, because the comparison below reads this tag. Without it xray's own queries would
    // carry no inbound tag for the rule to match.
    ASSERT_TRUE(j["dns"].contains("tag"));
    const Json &first = j["routing"]["rules"][0];
    // Compared with the tag in the dns block and not with a fixed text, so renaming one side alone
    // fails. The rule has to be at index 0, ahead of the port-53 rule, because the first match
    // wins.
    EXPECT_EQ(first["inboundTag"], Json::array({j["dns"]["tag"]}));
    EXPECT_EQ(first["balancerTag"], "auto-leastping");
}

TEST(XrayConfigBuilder, KeyWithoutServersStillGivesADocument)
{
    // With no servers the selectors must still be there as empty arrays, and dns-out is the only
    // outbound. Code that moves an automatic server to the front must therefore cope with finding
    // none.
    VpnKey k;
    k.id = QStringLiteral("empty");
    const Json j = buildJson(k);
    EXPECT_EQ(j["outbounds"], Json::parse(R"([{"protocol":"dns","tag":"dns-out"}])"));
    EXPECT_EQ(j["observatory"]["subjectSelector"], Json::array());
    EXPECT_EQ(j["routing"]["balancers"][0]["selector"], Json::array());
}

TEST(XrayConfigBuilder, BalancerSelectorLeavesOutExcludedAndWhitelistServers)
{
    // Each title becomes one server, tagged t0, t1 and so on by position. The selector lists the
    // tags expected in the balancer, already with the trailing ~.
    struct Case {
        const char *what;
        QStringList titles;
        QStringList selector;
    };
    // In the mixed case t1 drops out as a whitelist server, although part of its title is in
    // capitals, and t2 drops out as excluded, leaving t0 and t3. In the second case nothing would
    // be left, so the balancer falls back to every tag instead of having an empty selector.
    const std::vector<Case> cases = {
        {"mixed",
         {QStringLiteral("Germany"), QStringLiteral("Finland БЕЛЫЕ списки"), QStringLiteral("Gemini NL"),
          QStringLiteral("France")},
         {QStringLiteral("t0~"), QStringLiteral("t3~")}},
        {"all excluded or whitelist: every tag",
         {QStringLiteral("Russia"), QStringLiteral("белые списки"), QStringLiteral("Торрент")},
         {QStringLiteral("t0~"), QStringLiteral("t1~"), QStringLiteral("t2~")}},
    };
    for (const Case &c : cases) {
        VpnKey k;
        k.id = QStringLiteral("k");
        QStringList all;
        // Builds the server list and, beside it, the full list of tags that the observatory should
        // hold whatever the titles are.
        for (int i = 0; i < c.titles.size(); ++i) {
            k.vlessStatics.push_back(minimal(c.titles[i], QStringLiteral("t%1").arg(i)));
            all << QStringLiteral("t%1~").arg(i);
        }
        const Json j = buildJson(k);
        EXPECT_EQ(j["routing"]["balancers"][0]["selector"], Json(c.selector)) << c.what;
        // Every server is measured and has its outbound, whatever its title says.
        EXPECT_EQ(j["observatory"]["subjectSelector"], Json(all)) << c.what;
        // The one extra outbound is dns-out.
        EXPECT_EQ(j["outbounds"].size(), std::size_t(c.titles.size()) + 1) << c.what;
    }
}

// xray selects outbounds by tag prefix: with eleven or more servers "vless-out-1" would also pick
// "vless-out-10" and "vless-out-11", letting excluded servers into the automatic choice.
TEST(XrayConfigBuilder, SelectorsReachExactlyTheirOwnOutbounds)
{
    VpnKey k;
    k.id = QStringLiteral("k");
    QStringList autoTags;
    // Servers 0 to 9 may be chosen automatically, while 10 and 11 are excluded. These two are the
    // ones whose bare tags begin with vless-out-1, so a selector without an end mark would pull
    // them in.
    for (int i = 0; i < 12; ++i) {
        const bool excluded = i >= 10;
        k.vlessStatics.push_back(minimal(excluded ? QStringLiteral("Russia %1").arg(i) : QStringLiteral("Germany"),
                                         QStringLiteral("vless-out-%1").arg(i)));
        if (!excluded)
            autoTags << QStringLiteral("vless-out-%1").arg(i);
    }
    // The outbound tags are collected as written, with the ~, because that is the text xray
    // compares the selectors with.
    const Json j = buildJson(k);
    QStringList outboundTags;
    for (const Json &o : j["outbounds"])
        outboundTags << QString::fromStdString(o["tag"].get<std::string>());
    // Repeats xray's prefix matching on the finished document. Each selector entry must match
    // exactly one outbound: vless-out-1~ is no prefix of vless-out-10~, whereas vless-out-1 would
    // match three tags, those of servers 1, 10 and 11. Zero matches would mean a selector that
    // names an outbound which does not exist.
    const auto selected = [&](const Json &selector) {
        QSet<QString> picked;
        for (const Json &entry : selector) {
            const QString prefix = QString::fromStdString(entry.get<std::string>());
            int matches = 0;
            for (const QString &tag : outboundTags) {
                if (tag.startsWith(prefix)) {
                    ++matches;
                    // fromConfig turns the tag back into its form without the ~, so the set can be
                    // compared with autoTags.
                    picked.insert(XrayTags::fromConfig(tag));
                }
            }
            EXPECT_EQ(matches, 1) << prefix.toStdString();
        }
        return picked;
    };
    // The balancer must reach the ten automatic servers and no others, while the observatory must
    // reach all twelve.
    EXPECT_EQ(selected(j["routing"]["balancers"][0]["selector"]), QSet<QString>(autoTags.begin(), autoTags.end()));
    EXPECT_EQ(selected(j["observatory"]["subjectSelector"]).size(), 12);
}

TEST(XrayConfigBuilder, SecurityBlocksAndServerNames)
{
    // Security stays at its default, which the first checks show to be REALITY. The later parts
    // change it through copyWith and leave this server as it is.
    VlessStatic reality = minimal(QStringLiteral("A"), QStringLiteral("a"));
    reality.sni = QStringLiteral("own.sni");

    // REALITY: override, else own sni, else address.
    EXPECT_EQ(outboundFor(reality, QStringLiteral("over.sni"))["streamSettings"]["realitySettings"],
              Json::parse(R"({"fingerprint":"chrome","serverName":"over.sni","publicKey":")" + kPublicKey.toStdString()
                          + R"(","shortId":null})"));
    // Without an override the server's own sni is used, so the override must be the value that won
    // above.
    EXPECT_EQ(outboundFor(reality)["streamSettings"]["realitySettings"]["serverName"], "own.sni");
    // An sni that is present but empty counts as missing, so the address is used.
    EXPECT_EQ(outboundFor(reality.copyWith({.sni = QString()}))["streamSettings"]["realitySettings"]["serverName"],
              "h.example");
    // Here copyWith is told to clear the field, which differs from not naming it. If the two were
    // treated alike, the copy would keep own.sni and this check would fail.
    EXPECT_EQ(outboundFor(reality.copyWith(
                  {.sni = std::optional<QString>()}))["streamSettings"]["realitySettings"]["serverName"],
              "h.example");

    // TLS ignores the override; without alpn exactly three keys.
    const VlessStatic tls = reality.copyWith({.security = QStringLiteral("tls")});
    const Json tlsSettings = outboundFor(tls, QStringLiteral("over.sni"))["streamSettings"]["tlsSettings"];
    // The comparison is made on the dumped text, so it fixes the key order and also shows that no
    // alpn key is written when the server has none.
    EXPECT_EQ(json::dump(tlsSettings),
              QStringLiteral(R"({"allowInsecure":false,"serverName":"own.sni","fingerprint":"chrome"})"));
    // TLS has the same last fallback as REALITY: with the sni cleared, serverName is the address.
    EXPECT_EQ(
        outboundFor(tls.copyWith({.sni = std::optional<QString>()}))["streamSettings"]["tlsSettings"]["serverName"],
        "h.example");
    EXPECT_EQ(
        outboundFor(tls.copyWith({.alpn = QStringList{QStringLiteral("h2")}}))["streamSettings"]["tlsSettings"]["alpn"],
        Json::parse(R"(["h2"])"));

    // Any other security value adds no block; no reality or tls settings leak in.
    const Json none = outboundFor(reality.copyWith({.security = QStringLiteral("none")}))["streamSettings"];
    // The server still holds an sni and a public key, so the exact text proves that these fields
    // alone do not bring in a security block.
    EXPECT_EQ(json::dump(none), QStringLiteral(R"({"network":"tcp","security":"none"})"));
}

TEST(XrayConfigBuilder, TransportBlocksAndOptionalOutboundParts)
{
    // With security none the stream settings hold only network, security and the transport block,
    // so each expected text below shows the whole result.
    const VlessStatic base =
        minimal(QStringLiteral("A"), QStringLiteral("a")).copyWith({.security = QStringLiteral("none")});
    // The field what is printed when a case fails, and streamSettings is the exact text expected,
    // key order included.
    struct Case {
        const char *what;
        VlessStatic server;
        const char *streamSettings;
    };
    // For ws the path falls back to / and Host goes from the ws params to the sni and then to
    // null. For xhttp a missing mode or path is null, and the host stays empty even if one is
    // stored. The settings of grpc and httpupgrade come from the link and are percent-decoded:
    // Tun%2Fx becomes Tun/x. A missing serviceName or httpupgrade host is an empty string, whereas
    // authority is written only when the link has it.
    const std::vector<Case> cases = {
        {"ws without params: path / and sni as Host",
         base.copyWith({.sni = QStringLiteral("s.example"), .type = QStringLiteral("ws")}),
         R"({"network":"ws","security":"none","wsSettings":{"path":"/","headers":{"Host":"s.example"}}})"},
        {"ws with neither host nor sni: Host null", base.copyWith({.type = QStringLiteral("ws")}),
         R"({"network":"ws","security":"none","wsSettings":{"path":"/","headers":{"Host":null}}})"},
        {"ws params win over sni",
         base.copyWith({.sni = QStringLiteral("s.example"),
                        .type = QStringLiteral("ws"),
                        .wsParams = WsParams{QStringLiteral("/p"), QStringLiteral("cdn.example")}}),
         R"({"network":"ws","security":"none","wsSettings":{"path":"/p","headers":{"Host":"cdn.example"}}})"},
        {"ws params without path",
         base.copyWith({.type = QStringLiteral("ws"), .wsParams = WsParams{std::nullopt, std::nullopt}}),
         R"({"network":"ws","security":"none","wsSettings":{"path":"/","headers":{"Host":null}}})"},
        {"xhttp without params: nulls, fixed numbers, empty host", base.copyWith({.type = QStringLiteral("xhttp")}),
         R"({"network":"xhttp","security":"none","xhttpSettings":{"host":"","mode":null,"path":null,)"
         R"("scMaxConcurrentPosts":10,"scMaxEachPostBytes":1000000,"scMinPostsIntervalMs":30}})"},
        {"xhttp stored host is not used",
         base.copyWith({.type = QStringLiteral("xhttp"),
                        .xhttpParams = XhttpParams{QStringLiteral("auto"), QStringLiteral("/x"), QStringLiteral("h")}}),
         R"({"network":"xhttp","security":"none","xhttpSettings":{"host":"","mode":"auto","path":"/x",)"
         R"("scMaxConcurrentPosts":10,"scMaxEachPostBytes":1000000,"scMinPostsIntervalMs":30}})"},
        {"grpc without a service name in its link", base.copyWith({.type = QStringLiteral("grpc")}),
         R"({"network":"grpc","security":"none","grpcSettings":{"serviceName":""}})"},
        {"grpc: service name and authority from the link",
         base.copyWith({.staticLink = QStringLiteral("vless://u@h:1?type=grpc&serviceName=Tun%2Fx&authority=a.example"),
                        .type = QStringLiteral("grpc")}),
         R"({"network":"grpc","security":"none","grpcSettings":{"serviceName":"Tun/x","authority":"a.example"}})"},
        {"httpupgrade: path and host from the link",
         base.copyWith({.staticLink = QStringLiteral("vless://u@h:1?type=httpupgrade&path=%2Fup&host=cdn.example"),
                        .type = QStringLiteral("httpupgrade")}),
         R"({"network":"httpupgrade","security":"none","httpupgradeSettings":{"path":"/up","host":"cdn.example"}})"},
        {"httpupgrade without path or host", base.copyWith({.type = QStringLiteral("httpupgrade")}),
         R"({"network":"httpupgrade","security":"none","httpupgradeSettings":{"path":"/","host":""}})"},
    };
    // Dumped text is compared rather than parsed values, so a null, an empty string and a missing
    // key all count as different.
    for (const Case &c : cases)
        EXPECT_EQ(json::dump(outboundFor(c.server)["streamSettings"]), QString::fromUtf8(c.streamSettings)) << c.what;

    // mux and fragment appear only when present, after streamSettings; a missing flow is "".
    const Json plain = outboundFor(base);
    // The base server sets neither option, so both keys must be missing and not written as null or
    // as disabled.
    EXPECT_FALSE(plain.contains("mux"));
    EXPECT_FALSE(plain.contains("fragment"));
    EXPECT_EQ(plain["settings"]["vnext"][0]["users"][0]["flow"], "");
    // Uses the smallest values that still count as present: a FragmentParams with nothing in it
    // and a concurrency of 0. A builder that tested for a non-zero or non-empty value would drop
    // both blocks.
    const Json full = outboundFor(base.copyWith({.fragmentParams = FragmentParams{}, .muxConcurrency = 0}));
    std::vector<std::string> keys;
    for (auto it = full.begin(); it != full.end(); ++it)
        keys.push_back(it.key());
    // The order matters because the golden document is compared as text, with mux and fragment
    // after streamSettings.
    EXPECT_EQ(keys, (std::vector<std::string>{"protocol", "tag", "settings", "streamSettings", "mux", "fragment"}));
    // A concurrency of 0 is passed on unchanged and still gives enabled true, since the block
    // depends on the value being present and not on its size.
    EXPECT_EQ(full["mux"], Json::parse(R"({"enabled":true,"concurrency":0})"));
    // Each unset part of the fragment is written as null, so the block has the same three keys
    // whatever was given.
    EXPECT_EQ(full["fragment"], Json::parse(R"({"packets":null,"length":null,"interval":null})"));
}

} // namespace
