/*
 * Predicts, without starting xray, whether it would refuse a server's outbound, and gives the
 * first reason found. check() resolves the transport first, because the REALITY rules depend on
 * it, then tests the security layer, the xhttp mode, the mux number, the user id and the flow,
 * returning at the first rule that fails. The helpers in the unnamed namespace answer single
 * questions about a fingerprint, a base64 text or an id. Nothing is kept between calls, and the
 * server is only read.
 */
#include "core/utils/xray_server_check.h"

#include <QByteArray>

#include <array>

namespace XrayServerCheck {

namespace {

using namespace Qt::StringLiterals;

// transport/internet/tls/tls.go: PresetFingerprints (with "random", "randomized" and
// "randomizednoalpn", which init() fills in), ModernFingerprints and OtherFingerprints; the same in
// every 26.x release. GetFingerprint("") is Chrome.
constexpr std::array kFingerprints = {
    u"chrome",
    u"firefox",
    u"safari",
    u"ios",
    u"android",
    u"edge",
    u"360",
    u"qq",
    u"random",
    u"randomized",
    u"randomizednoalpn",
    u"hellofirefox_120",
    u"hellofirefox_148",
    u"hellochrome_120",
    u"hellochrome_131",
    u"hellochrome_133",
    u"helloios_13",
    u"helloios_14",
    u"helloedge_106",
    u"hellosafari_26_3",
    u"hello360_11_0",
    u"helloqq_11_1",
    u"hellogolang",
    u"hellorandomized",
    u"hellorandomizedalpn",
    u"hellorandomizednoalpn",
    u"hellofirefox_auto",
    u"hellofirefox_55",
    u"hellofirefox_56",
    u"hellofirefox_63",
    u"hellofirefox_65",
    u"hellofirefox_99",
    u"hellofirefox_102",
    u"hellofirefox_105",
    u"hellochrome_auto",
    u"hellochrome_58",
    u"hellochrome_62",
    u"hellochrome_70",
    u"hellochrome_72",
    u"hellochrome_83",
    u"hellochrome_87",
    u"hellochrome_96",
    u"hellochrome_100",
    u"hellochrome_102",
    u"hellochrome_106_shuffle",
    u"helloios_auto",
    u"helloios_11_1",
    u"helloios_12_1",
    u"helloandroid_11_okhttp",
    u"helloedge_85",
    u"helloedge_auto",
    u"hellosafari_16_0",
    u"hellosafari_auto",
    u"hello360_auto",
    u"hello360_7_5",
    u"helloqq_auto",
    u"hellochrome_100_psk",
    u"hellochrome_112_psk_shuf",
    u"hellochrome_114_padding_psk_shuf",
    u"hellochrome_115_pq",
    u"hellochrome_115_pq_psk",
    u"hellochrome_120_pq",
};

// Compares exactly against a table held in lower case, so the caller must lower-case the name
// first. "Chrome" passed as it stands would be reported as unknown.
bool knownFingerprint(const QString &lower)
{
    // An unset fingerprint is accepted here, so neither the REALITY nor the TLS branch needs a
    // case of its own for it.
    if (lower.isEmpty())
        return true;
    for (const char16_t *name : kFingerprints)
        if (lower == QStringView(name))
            return true;
    return false;
}

// Go's base64.RawURLEncoding.DecodeString: the URL-safe alphabet without padding; line ends are
// skipped. The decoded length, or -1 when it does not decode.
qsizetype rawUrlBase64Length(const QString &text)
{
    qsizetype chars = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\r' || u == u'\n')
            continue;
        const bool ok =
            (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'-' || u == u'_';
        // Padding counts as a foreign character too: a 44-character key ending in "=" gives -1,
        // not 32.
        if (!ok)
            return -1;
        ++chars;
    }
    // Four characters carry three bytes. One left over holds only 6 bits, less than a byte, so no
    // valid text has that length.
    if (chars % 4 == 1)
        return -1;
    // A remainder of 2 adds one byte and a remainder of 3 adds two. For a 43-character key, 43 / 4
    // * 3 is 30 and the remainder 3 adds 2, which makes the 32 bytes check() asks for.
    return chars / 4 * 3 + (chars % 4 == 0 ? 0 : chars % 4 - 1);
}

bool isHex(char16_t u) { return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F'); }

// common/uuid/uuid.go ParseString: 1-30 bytes are hashed into a UUID; 32-36 bytes are read as five
// hex groups (8-4-4-4-12), each optionally preceded by "-"; any other length is refused.
bool validUserId(const QString &id)
{
    // Lengths are counted in UTF-8 bytes, not in characters: 16 Cyrillic letters make 32 bytes, so
    // they are read as hex groups and refused.
    const QByteArray text = id.toUtf8();
    const qsizetype n = text.size();
    // Outside 32-36 only 1-30 passes, so an empty id, one of 31 bytes and one of 37 or more all
    // fail here.
    if (n < 32 || n > 36)
        return n >= 1 && n <= 30;
    qsizetype at = 0;
    for (const int group : {8, 4, 4, 4, 12}) {
        // The hyphen is optional before each group separately, so 32 bare digits and the 36-byte
        // hyphenated form both pass through the same loop.
        if (at < n && text[at] == '-')
            ++at;
        // Keeps the digit loop inside the text. With 32 bytes and one hyphen before the second
        // group, the last group starts at 21 and finds 11 bytes where it needs 12.
        if (n - at < group)
            return false;
        for (int i = 0; i < group; ++i)
            if (!isHex(char16_t(uchar(text[at + i]))))
                return false;
        at += group;
    }
    return true;
}

Refusal refuse(Reason reason, QString detail) { return Refusal{reason, std::move(detail)}; }

} // namespace

std::optional<QString> transportOf(const QString &type)
{
    // infra/conf/transport_internet.go: TransportProtocol.Build.
    const QString t = type.toLower();
    // An empty type matches no name in this chain and ends as nullopt, so there is no default
    // transport.
    if (t == u"raw" || t == u"tcp")
        return u"tcp"_s;
    if (t == u"xhttp" || t == u"splithttp")
        return u"splithttp"_s;
    if (t == u"kcp" || t == u"mkcp")
        return u"mkcp"_s;
    if (t == u"grpc")
        return u"grpc"_s;
    if (t == u"ws" || t == u"websocket")
        return u"websocket"_s;
    // These two names need no translation; the lower-cased copy is returned, so "HTTPUpgrade"
    // gives "httpupgrade".
    if (t == u"httpupgrade" || t == u"hysteria")
        return t;
    return std::nullopt;
}

std::optional<Refusal> check(const VlessStatic &server)
{
    // The order is xray's: stream settings (network, security, transport), then mux, then the user.
    // infra/conf/transport_internet.go: StreamConfig.Build.
    const std::optional<QString> network = transportOf(server.type);
    if (!network) {
        // transportOf() gives nullopt both for removed and for unknown names. They are told apart
        // here only for the wording of the detail; the reason is the same.
        const QString t = server.type.toLower();
        if (t == u"h2" || t == u"h3" || t == u"http" || t == u"quic")
            return refuse(Reason::transport, u"The feature "_s + server.type + u" transport has been removed"_s);
        return refuse(Reason::transport, u"Config: unknown transport protocol: "_s + server.type);
    }

    // The lower-cased copy selects the branch, while server.security keeps its spelling for the
    // exact comparison below and for the message.
    const QString security = server.security.toLower();
    if (security == u"reality") {
        if (*network != u"tcp" && *network != u"splithttp" && *network != u"grpc")
            return refuse(Reason::realityOver, u"REALITY only supports RAW, XHTTP and gRPC for now."_s);
        // The builder writes realitySettings only for "reality" as the parser stores it.
        if (server.security != u"reality")
            return refuse(Reason::security, u"REALITY: Empty \"realitySettings\"."_s);
        // infra/conf/transport_security.go: REALITYConfig.Build, client side.
        const QString fingerprint = server.fingerprint.toLower();
        // Must come before the table look-up: "hellogolang" is in the table, so knownFingerprint()
        // would let it through. With TLS the same name is accepted.
        if (fingerprint == u"unsafe" || fingerprint == u"hellogolang")
            return refuse(Reason::fingerprint, u"invalid \"fingerprint\": "_s + fingerprint);
        if (!knownFingerprint(fingerprint))
            return refuse(Reason::fingerprint, u"unknown \"fingerprint\": "_s + fingerprint);
        // A missing key and an empty one are treated alike, and get a different detail from a key
        // that does not decode to 32 bytes.
        const QString publicKey = server.publicKey.value_or(QString());
        if (publicKey.isEmpty())
            return refuse(Reason::publicKey, u"empty \"password\""_s);
        if (rawUrlBase64Length(publicKey) != 32)
            return refuse(Reason::publicKey, u"invalid \"password\": "_s + publicKey);
        const QString shortId = server.shortId.value_or(QString());
        if (shortId.toUtf8().size() > 16)
            return refuse(Reason::shortId, u"too long \"shortId\": "_s + shortId);
        // A missing or empty short id has length 0, which is even, and the loop has nothing to
        // reject, so it is accepted. "abc" fails on its odd length, "zz" on its digits.
        bool hex = shortId.size() % 2 == 0;
        for (const QChar c : shortId)
            hex = hex && isHex(c.unicode());
        if (!hex)
            return refuse(Reason::shortId, u"invalid \"shortId\": "_s + shortId);
    } else if (security == u"tls") {
        // infra/conf/transport_security.go: TLSConfig.Build ("unsafe" is allowed with TLS).
        const QString fingerprint = server.fingerprint.toLower();
        if (fingerprint != u"unsafe" && !knownFingerprint(fingerprint))
            return refuse(Reason::fingerprint, u"unknown \"fingerprint\": "_s + fingerprint);
    } else if (security == u"xtls") {
        return refuse(Reason::security, u"The feature Legacy XTLS has been removed"_s);
    } else if (!security.isEmpty() && security != u"none") {
        return refuse(Reason::security, u"Unknown security \""_s + server.security + u"\"."_s);
    }

    // infra/conf/transport_method.go: SplitHTTPConfig.Build; the builder writes xhttpSettings for
    // "xhttp" as the parser stores it.
    if (server.type == u"xhttp" && server.xhttpParams && server.xhttpParams->mode) {
        // The mode is compared with its case kept, so "Auto" is refused, whereas transport and
        // security names are matched in lower case.
        const QString &mode = *server.xhttpParams->mode;
        if (!mode.isEmpty() && mode != u"auto" && mode != u"packet-up" && mode != u"stream-up" && mode != u"stream-one")
            return refuse(Reason::xhttpMode, u"unsupported mode: "_s + mode);
    }

    // infra/conf/xray.go: MuxConfig.Concurrency is an int16.
    if (server.muxConcurrency && (*server.muxConcurrency < -32768 || *server.muxConcurrency > 32767))
        return refuse(Reason::mux, u"json: cannot unmarshal number "_s + QString::number(*server.muxConcurrency)
                                       + u" into Go struct field MuxConfig.concurrency of type int16"_s);

    // infra/conf/vless.go: VLessOutboundConfig.Build.
    if (!validUserId(server.uuid))
        return refuse(Reason::userId, u"invalid UUID: "_s + server.uuid);
    // No flow and an empty flow are the same here. The comparison is case-sensitive.
    const QString flow = server.flow.value_or(QString());
    if (!flow.isEmpty() && flow != u"xtls-rprx-vision" && flow != u"xtls-rprx-vision-udp443")
        return refuse(Reason::flow, u"VLESS users: \"flow\" doesn't support \""_s + flow + u"\" in this version"_s);
    // Reached only when no rule objected; isUsable() reads this empty result as acceptance.
    return std::nullopt;
}

} // namespace XrayServerCheck
