// Which links give a server xray 26.x refuses. Each case goes through the parser, as a pasted key does,
// so the check sees exactly the record the builder would write.

#include "core/utils/vless_parser.h"
#include "core/utils/xray_server_check.h"

#include "test_support.h"

#include <QUrl>

namespace {

using Reason = XrayServerCheck::Reason;

// A REALITY server over raw TCP that xray accepts; each case replaces or removes some of its parameters.
const QString kId = QStringLiteral("0b6f8c1e-4d2a-4a57-9a31-1c2d3e4f5a6b");
// A list of pairs keeps the parameters in a fixed order in the link. The cases below that move to
// another transport and expect acceptance also remove the flow; "raw is tcp" keeps it.
const std::vector<std::pair<QString, QString>> kBase = {
    {QStringLiteral("type"), QStringLiteral("tcp")},
    {QStringLiteral("security"), QStringLiteral("reality")},
    {QStringLiteral("pbk"), QStringLiteral("F7Zzs5evz6n6EPxLbf4h1HjcoNGD2B7ZA8So-Ok2-A0")},
    {QStringLiteral("sid"), QStringLiteral("0a1b")},
    {QStringLiteral("sni"), QStringLiteral("www.example.com")},
    {QStringLiteral("fp"), QStringLiteral("chrome")},
    {QStringLiteral("flow"), QStringLiteral("xtls-rprx-vision")},
};

// One change set against the base server, with the verdict expected for it.
struct Case {
    const char *what;
    // "key=value" replaces or adds a parameter, "-key" removes it, "id=..." sets the user id.
    std::vector<const char *> changes;
    // Empty means the server must be accepted.
    std::optional<Reason> refused;
};

// Applies the changes in order to a copy of the base, writes the link and parses it. With
// {"type=ws", "-flow"} the query starts "type=ws&security=reality" and ends with "fp=chrome",
// followed by "#Germany".
VlessStatic serverFor(const Case &c)
{
    std::vector<std::pair<QString, QString>> params = kBase;
    QString id = kId;
    for (const char *change : c.changes) {
        const QString text = QString::fromUtf8(change);
        if (text.startsWith(u'-')) {
            // Removing a parameter that is not there does nothing.
            std::erase_if(params, [&](const auto &p) { return p.first == text.mid(1); });
            continue;
        }
        // Splits at the first equals sign only: the padded key "pbk=...A0=" keeps its final "=" in
        // the value, and "mode=" gives a parameter that is present but empty.
        const QString key = text.section(u'=', 0, 0);
        const QString value = text.section(u'=', 1);
        // The user id stands before the @ and is not a query parameter, so it must not reach the
        // list.
        if (key == u"id") {
            id = value;
            continue;
        }
        // A replaced parameter keeps its place; a new one goes to the end.
        auto at = std::find_if(params.begin(), params.end(), [&](const auto &p) { return p.first == key; });
        if (at == params.end())
            params.emplace_back(key, value);
        else
            at->second = value;
    }
    QString link = QStringLiteral("vless://") + id + QStringLiteral("@de1.kelvo.test:443?");
    // Encoding the value matters for the key cases: "+" becomes %2B and "=" becomes %3D, so they
    // reach the parser as part of the value and not as a space or a separator.
    for (const auto &[key, value] : params)
        link += key + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(value)) + u'&';
    // Drops the "&" left behind by the last parameter.
    link.chop(1);
    link += QStringLiteral("#Germany");
    const std::optional<VlessStatic> server = VlessParser::parseUrl(link);
    // The ASSERT macros return without a value, so they cannot be used in a function that returns
    // one. A link that fails to parse is recorded here and the case goes on with a default record.
    EXPECT_TRUE(server.has_value()) << c.what;
    return server.value_or(VlessStatic{});
}

TEST(XrayServerCheck, RefusesWhatXrayRefusesAndNothingElse)
{
    // Limits are tested from both sides: short ids of 16 and 18 characters, ids of 30 and 31
    // bytes, mux 32767 and 32768. The good public key has 43 characters, 258 bits, enough for 32
    // bytes; without its last character there are 252 bits, only 31 whole bytes. The UUID with a
    // bad digit has 36 characters, too many to be taken as a short text id instead.
    const std::vector<Case> cases = {
        {"the base server", {}, std::nullopt},
        // security: anything but "tls" is read as REALITY, which needs its public key
        {"security=none without a key", {"security=none", "-pbk"}, Reason::publicKey},
        {"no security and no key", {"-security", "-pbk"}, Reason::publicKey},
        {"security=none with a key is REALITY", {"security=none"}, std::nullopt},
        {"TLS needs no key", {"security=tls", "-pbk", "-sid"}, std::nullopt},
        // REALITY over raw, xhttp and gRPC only
        {"ws over REALITY", {"type=ws", "-flow"}, Reason::realityOver},
        {"httpupgrade over REALITY", {"type=httpupgrade", "-flow"}, Reason::realityOver},
        {"mkcp over REALITY", {"type=kcp"}, Reason::realityOver},
        {"ws over TLS", {"type=ws", "security=tls", "-flow"}, std::nullopt},
        {"httpupgrade over TLS", {"type=httpupgrade", "security=tls", "-flow"}, std::nullopt},
        {"grpc over REALITY", {"type=grpc", "-flow"}, std::nullopt},
        {"xhttp over REALITY", {"type=xhttp", "-flow"}, std::nullopt},
        {"raw is tcp", {"type=raw"}, std::nullopt},
        // the public key: 32 bytes of unpadded base64url
        {"made-up key", {"pbk=demo-public-key"}, Reason::publicKey},
        {"empty key", {"pbk="}, Reason::publicKey},
        {"padded key", {"pbk=F7Zzs5evz6n6EPxLbf4h1HjcoNGD2B7ZA8So-Ok2-A0="}, Reason::publicKey},
        {"standard alphabet", {"pbk=F7Zzs5evz6n6EPxLbf4h1HjcoNGD2B7ZA8So+Ok2+A0"}, Reason::publicKey},
        {"31 bytes", {"pbk=F7Zzs5evz6n6EPxLbf4h1HjcoNGD2B7ZA8So-Ok2-A"}, Reason::publicKey},
        // the short id: even-length hex, at most 16 characters
        {"odd short id", {"sid=abc"}, Reason::shortId},
        {"short id not hex", {"sid=zz"}, Reason::shortId},
        {"short id of 18", {"sid=0123456789abcdef01"}, Reason::shortId},
        {"short id of 16", {"sid=0123456789ABCDEF"}, std::nullopt},
        {"no short id", {"-sid"}, std::nullopt},
        // fingerprints
        {"fingerprint in capitals", {"fp=Firefox"}, std::nullopt},
        {"a modern fingerprint", {"fp=hellochrome_131"}, std::nullopt},
        {"randomized", {"fp=randomized"}, std::nullopt},
        {"unknown fingerprint", {"fp=netscape"}, Reason::fingerprint},
        {"unsafe over REALITY", {"fp=unsafe"}, Reason::fingerprint},
        {"hellogolang over REALITY", {"fp=hellogolang"}, Reason::fingerprint},
        {"unsafe over TLS", {"security=tls", "fp=unsafe"}, std::nullopt},
        {"unknown fingerprint over TLS", {"security=tls", "fp=netscape"}, Reason::fingerprint},
        // xhttp modes
        {"xhttp stream-one", {"type=xhttp", "mode=stream-one", "-flow"}, std::nullopt},
        {"xhttp packet-up", {"type=xhttp", "mode=packet-up", "-flow"}, std::nullopt},
        {"xhttp empty mode", {"type=xhttp", "mode=", "-flow"}, std::nullopt},
        {"xhttp unknown mode", {"type=xhttp", "mode=stream-both", "-flow"}, Reason::xhttpMode},
        // removed and unknown transports
        {"h2", {"type=h2"}, Reason::transport},
        {"h3", {"type=h3"}, Reason::transport},
        {"http", {"type=http"}, Reason::transport},
        {"quic", {"type=quic"}, Reason::transport},
        {"unknown transport", {"type=carrier-pigeon"}, Reason::transport},
        // flows
        {"vision over udp 443", {"flow=xtls-rprx-vision-udp443"}, std::nullopt},
        {"no flow", {"-flow"}, std::nullopt},
        {"legacy flow", {"flow=xtls-rprx-direct"}, Reason::flow},
        // user ids: a UUID, or 1-30 bytes that xray hashes into one
        {"short text id", {"id=alice"}, std::nullopt},
        {"30 bytes", {"id=abcdefghijabcdefghijabcdefghij"}, std::nullopt},
        {"31 bytes", {"id=abcdefghijabcdefghijabcdefghijk"}, Reason::userId},
        {"UUID without dashes", {"id=0b6f8c1e4d2a4a579a311c2d3e4f5a6b"}, std::nullopt},
        {"UUID with a bad digit", {"id=0b6f8c1e-4d2a-4a57-9a31-1c2d3e4f5a6x"}, Reason::userId},
        {"too long", {"id=0b6f8c1e-4d2a-4a57-9a31-1c2d3e4f5a6b-1"}, Reason::userId},
        // mux concurrency is a 16-bit signed integer
        {"mux 32767", {"mux=32767"}, std::nullopt},
        {"mux -1 switches it off", {"mux=-1"}, std::nullopt},
        {"mux 32768", {"mux=32768"}, Reason::mux},
        {"mux -32769", {"mux=-32769"}, Reason::mux},
    };
    for (const Case &c : cases) {
        const auto refusal = XrayServerCheck::check(serverFor(c));
        // Compares only whether there was a refusal, and prints its detail so an unexpected one
        // explains itself.
        EXPECT_EQ(refusal.has_value(), c.refused.has_value())
            << c.what << (refusal ? ": " : "") << (refusal ? refusal->detail.toStdString() : "");
        // EXPECT_EQ does not stop the case, so both optionals have to be checked again before they
        // are read.
        if (refusal && c.refused) {
            EXPECT_EQ(refusal->reason, *c.refused) << c.what;
            EXPECT_FALSE(refusal->detail.isEmpty()) << c.what;
        }
    }
}

// Sets the security directly in the record, because in a link anything but "tls" is read as
// REALITY and these values would not get through.
TEST(XrayServerCheck, ReadsStoredValuesTheParserNeverWrites)
{
    // Parsed once over TLS, then copied for each value, so the security is the only field that
    // differs between the cases.
    VlessStatic tls = serverFor({"tls", {"security=tls"}, std::nullopt});
    const std::vector<std::pair<const char *, std::optional<Reason>>> securities = {
        {"none", std::nullopt}, {"", std::nullopt}, {"xtls", Reason::security}, {"ssl", Reason::security}};
    for (const auto &[security, refused] : securities) {
        VlessStatic s = tls;
        s.security = QString::fromUtf8(security);
        const auto refusal = XrayServerCheck::check(s);
        // Turning the refusal into an optional reason lets one comparison cover acceptance,
        // refusal and the reason.
        EXPECT_EQ(refusal ? std::optional<Reason>(refusal->reason) : std::nullopt, refused) << security;
    }
}

// Names are matched without regard to case and come back in lower case. "raw" becomes "tcp", while
// "splithttp" and "WebSocket" keep their own names; a removed transport such as h2 gives no name
// at all.
TEST(XrayServerCheck, TransportNamesFollowXray)
{
    EXPECT_EQ(XrayServerCheck::transportOf(QStringLiteral("RAW")), QStringLiteral("tcp"));
    EXPECT_EQ(XrayServerCheck::transportOf(QStringLiteral("splithttp")), QStringLiteral("splithttp"));
    EXPECT_EQ(XrayServerCheck::transportOf(QStringLiteral("WebSocket")), QStringLiteral("websocket"));
    EXPECT_EQ(XrayServerCheck::transportOf(QStringLiteral("h2")), std::nullopt);
}

TEST(VlessParserTransport, ReadsGrpcAndHttpUpgradeParametersFromTheLink)
{
    // The link starts with a space, which must not disturb the reading. path is returned although
    // the type is grpc: parameters are read by name, whatever the transport. host is not in the
    // link and stays absent.
    const auto grpc = VlessParser::transportParams(
        QStringLiteral(" vless://id@h:443?type=grpc&serviceName=Tun%2Fv2&authority=cdn.example.com"
                       "&path=/ignored&serviceName=Tun#title?serviceName=no"));
    EXPECT_EQ(grpc.serviceName, QStringLiteral("Tun")); // the last one wins; the fragment is no query
    EXPECT_EQ(grpc.authority, QStringLiteral("cdn.example.com"));
    EXPECT_EQ(grpc.path, QStringLiteral("/ignored"));
    EXPECT_EQ(grpc.host, std::nullopt);

    const auto upgrade =
        VlessParser::transportParams(QStringLiteral("vless://id@h:443?type=httpupgrade&path=%2Fup+grade&host"));
    // Both encodings are undone: %2F becomes a slash and the plus a space.
    EXPECT_EQ(upgrade.path, QStringLiteral("/up grade"));
    // QString() equals any empty string, so this tells "given but empty" from "absent", not null
    // from empty.
    EXPECT_EQ(upgrade.host, QString()); // given without a value
    // A link without a query has no parameters.
    EXPECT_EQ(VlessParser::transportParams(QStringLiteral("vless://id@h:443#x")).path, std::nullopt);
}

} // namespace
