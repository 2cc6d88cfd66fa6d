/*
 * Checks a parsed xray config by hand-written rules and answers with nullopt when nothing is
 * refused, or with the error text of the first rule that fails. Two failure paths exist: a value
 * that breaks a rule returns a message, which callers prefix with their own context on the way up,
 * while a wrong JSON type throws TypeError, which outbounds() turns into a parse error without
 * that context. The order of the checks matters because it decides which message a config with
 * several mistakes gets. A separate helper builds the HTTP path for a gRPC service name. Nothing
 * is kept between calls except constant tables.
 */
#include "config_check.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <vector>

using json = nlohmann::json;

namespace xray_check {

namespace {

// A JSON type xray's decoder refuses (Go's encoding/json into a typed field).
struct TypeError {
    // Complete message text; the handler in outbounds() puts only the parse prefix in front of it.
    std::string what;
};

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// plain char can hold for bytes above 127.
std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// A string field: absent and null read as "" (Go leaves the zero value), any other type is an error.
std::string text(const json &object, const char *key)
{
    // The order of the tests matters: operator[] on a const json requires the key to exist, so
    // contains() has to run first. Something that is not an object also reads as "", so callers
    // can pass a sub-value without testing it.
    if (!object.is_object() || !object.contains(key) || object[key].is_null())
        return {};
    // With the number 5 in the field the message reads "json: cannot unmarshal number into Go
    // value of type string".
    if (!object[key].is_string())
        throw TypeError{std::string("json: cannot unmarshal ") + object[key].type_name()
                        + " into Go value of type string"};
    return object[key].get<std::string>();
}

// transport/internet/tls/tls.go: PresetFingerprints (random, randomized and randomizednoalpn are filled
// in by init()), ModernFingerprints, OtherFingerprints.
const std::set<std::string> &fingerprints()
{
    // Built once, on the first call. The entries are lower case and the lookup is exact, so
    // callers pass the name through lower() first.
    static const std::set<std::string> names = {
        "chrome",
        "firefox",
        "safari",
        "ios",
        "android",
        "edge",
        "360",
        "qq",
        "random",
        "randomized",
        "randomizednoalpn",
        "hellofirefox_120",
        "hellofirefox_148",
        "hellochrome_120",
        "hellochrome_131",
        "hellochrome_133",
        "helloios_13",
        "helloios_14",
        "helloedge_106",
        "hellosafari_26_3",
        "hello360_11_0",
        "helloqq_11_1",
        "hellogolang",
        "hellorandomized",
        "hellorandomizedalpn",
        "hellorandomizednoalpn",
        "hellofirefox_auto",
        "hellofirefox_55",
        "hellofirefox_56",
        "hellofirefox_63",
        "hellofirefox_65",
        "hellofirefox_99",
        "hellofirefox_102",
        "hellofirefox_105",
        "hellochrome_auto",
        "hellochrome_58",
        "hellochrome_62",
        "hellochrome_70",
        "hellochrome_72",
        "hellochrome_83",
        "hellochrome_87",
        "hellochrome_96",
        "hellochrome_100",
        "hellochrome_102",
        "hellochrome_106_shuffle",
        "helloios_auto",
        "helloios_11_1",
        "helloios_12_1",
        "helloandroid_11_okhttp",
        "helloedge_85",
        "helloedge_auto",
        "hellosafari_16_0",
        "hellosafari_auto",
        "hello360_auto",
        "hello360_7_5",
        "helloqq_auto",
        "hellochrome_100_psk",
        "hellochrome_112_psk_shuf",
        "hellochrome_114_padding_psk_shuf",
        "hellochrome_115_pq",
        "hellochrome_115_pq_psk",
        "hellochrome_120_pq",
    };
    return names;
}

// transport/internet/tls/tls.go: GetFingerprint("") is Chrome.
bool knownFingerprint(const std::string &name) { return name.empty() || fingerprints().count(name) > 0; }

// Go's base64.RawURLEncoding.DecodeString: URL-safe alphabet, no padding, "\r" and "\n" skipped.
std::optional<size_t> rawUrlDecodedLength(const std::string &s)
{
    // Counts only the characters that carry data, 6 bits each; skipped line breaks do not add to
    // the length.
    size_t n = 0;
    for (const char c : s) {
        if (c == '\r' || c == '\n')
            continue;
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
            return std::nullopt;
        ++n;
    }
    // One leftover character holds 6 bits, less than a byte, so no valid encoding ends that way.
    if (n % 4 == 1)
        return std::nullopt;
    // Each full group of 4 gives 3 bytes, and a rest of 2 or 3 characters gives 1 or 2 more. For
    // 43 characters: 43 / 4 * 3 = 30, plus 3 - 1 = 2, makes 32, the length a REALITY password must
    // have.
    return n / 4 * 3 + (n % 4 ? n % 4 - 1 : 0);
}

// Two digits make a byte, so an odd length fails. Empty text passes, which is what makes an absent
// shortId acceptable.
bool hexText(const std::string &s)
{
    return s.size() % 2 == 0 && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// common/uuid/uuid.go: ParseString.
bool uuidParses(const std::string &id)
{
    const size_t n = id.size();
    // Lengths from 1 to 30 are accepted whatever the characters are, so "alice" passes. Lengths 0,
    // 31 and above 36 are refused, and only 32 to 36 go on to the digit check.
    if (n < 32 || n > 36)
        return n >= 1 && n <= 30;
    size_t at = 0;
    // The groups add up to 32 hex digits, with an optional dash before each. In the usual
    // 36-character form the position after each group is 8, 13, 18, 23 and 36; without dashes it
    // is 8, 12, 16, 20 and 32.
    for (const size_t group : {8, 4, 4, 4, 12}) {
        if (at < n && id[at] == '-')
            ++at;
        // The position never passes n, so the unsigned subtraction cannot wrap. This catches a
        // 32-character text with one dash: 31 digits leave 11 for the last group of 12.
        if (n - at < group)
            return false;
        for (size_t i = 0; i < group; ++i)
            if (!std::isxdigit(static_cast<unsigned char>(id[at + i])))
                return false;
        at += group;
    }
    return true;
}

// Gives a bare sentence with no "infra/conf" prefix, so each caller adds the one that fits.
std::string removed(const std::string &feature, const std::string &to)
{
    return "The feature " + feature + " has been removed and migrated to " + to
           + ". Please update your config(s) according to release note and documentation.";
}

// infra/conf/transport_internet.go: TransportProtocol.Build; nothing for a refused name, with `error` set.
std::optional<std::string> transport(const std::string &network, std::string &error)
{
    // Matching ignores case, and aliases collapse into one name so that later checks compare a
    // single spelling. The unknown-protocol message still quotes the name as the user wrote it.
    const std::string n = lower(network);
    if (n == "raw" || n == "tcp")
        return "tcp";
    if (n == "xhttp" || n == "splithttp")
        return "splithttp";
    if (n == "kcp" || n == "mkcp")
        return "mkcp";
    if (n == "grpc" || n == "httpupgrade" || n == "hysteria")
        return n;
    if (n == "ws" || n == "websocket")
        return "websocket";
    if (n == "h2" || n == "h3" || n == "http")
        error = removed("HTTP transport (without header padding, etc.)", "XHTTP stream-one H2 & H3");
    else if (n == "quic")
        error = removed("QUIC transport (without web service, etc.)", "XHTTP stream-one H3");
    else
        error = "infra/conf: Config: unknown transport protocol: " + network;
    return std::nullopt;
}

// infra/conf/transport_internet.go StreamConfig.Build, infra/conf/transport_security.go (TLSConfig,
// REALITYConfig, client side), infra/conf/transport_method.go (SplitHTTPConfig, HttpUpgradeConfig).
std::optional<std::string> streamSettings(const json &stream)
{
    // Used when "network" is absent or null.
    std::string network = "tcp";
    if (stream.contains("network") && !stream["network"].is_null()) {
        std::string error;
        const auto built = transport(text(stream, "network"), error);
        if (!built)
            return error;
        // From here on this is the canonical name, so "raw" and "xhttp" meet the REALITY check
        // below as "tcp" and "splithttp".
        network = *built;
    }
    // Lower-cased for the comparisons only; the unknown-security message reads the field again to
    // quote the original spelling.
    const std::string security = lower(text(stream, "security"));
    if (security == "tls") {
        const json tls = stream.contains("tlsSettings") ? stream["tlsSettings"] : json::object();
        const std::string fingerprint = lower(text(tls, "fingerprint"));
        // "unsafe" is not in the table and is let through for TLS only; the REALITY branch refuses
        // it by name.
        if (fingerprint != "unsafe" && !knownFingerprint(fingerprint))
            return "infra/conf: Failed to build TLS config. > infra/conf: unknown \"fingerprint\": " + fingerprint;
        if (tls.is_object() && tls.value("allowInsecure", false))
            return "infra/conf: Failed to build TLS config. > "
                   + removed("\"allowInsecure\"", "\"pinnedPeerCertSha256\"(pcs) and \"verifyPeerCertByName\"(vcn)");
    } else if (security == "reality") {
        // The transport is tested before realitySettings is looked at, so "ws" with REALITY gets
        // this message even when the settings are missing too.
        if (network != "tcp" && network != "splithttp" && network != "grpc")
            return "infra/conf: REALITY only supports RAW, XHTTP and gRPC for now.";
        if (!stream.contains("realitySettings") || stream["realitySettings"].is_null())
            return "infra/conf: REALITY: Empty \"realitySettings\".";
        const json &reality = stream["realitySettings"];
        const std::string prefix = "infra/conf: Failed to build REALITY config. > infra/conf: ";
        const std::string fingerprint = lower(text(reality, "fingerprint"));
        // "hellogolang" is in the fingerprint table and would pass the lookup below, so it has to
        // be refused before it.
        if (fingerprint == "unsafe" || fingerprint == "hellogolang")
            return prefix + "invalid \"fingerprint\": " + fingerprint;
        if (!knownFingerprint(fingerprint))
            return prefix + "unknown \"fingerprint\": " + fingerprint;
        if (reality.contains("serverNames") && reality["serverNames"].is_array() && !reality["serverNames"].empty())
            return prefix + "non-empty \"serverNames\", please use \"serverName\" instead";
        // "password" wins when both keys are set; "publicKey" is read only if it is absent, null
        // or empty.
        std::string password = text(reality, "password");
        if (password.empty())
            password = text(reality, "publicKey");
        if (password.empty())
            return prefix + "empty \"password\"";
        // An empty optional compares unequal to 32, so a bad character and a wrong length end in
        // the same message.
        if (rawUrlDecodedLength(password) != size_t(32))
            return prefix + "invalid \"password\": " + password;
        if (reality.contains("shortIds") && reality["shortIds"].is_array() && !reality["shortIds"].empty())
            return prefix + "non-empty \"shortIds\", please use \"shortId\" instead";
        const std::string shortId = text(reality, "shortId");
        // At most 16 hex digits, that is 8 bytes. The length goes first, so 17 characters that are
        // not hex are reported as too long, not as invalid.
        if (shortId.size() > 16)
            return prefix + "too long \"shortId\": " + shortId;
        if (!hexText(shortId))
            return prefix + "invalid \"shortId\": " + shortId;
    } else if (security == "xtls") {
        return "infra/conf: " + removed("Legacy XTLS", "xtls-rprx-vision with TLS or REALITY");
    } else if (!security.empty() && security != "none") {
        return "infra/conf: Unknown security \"" + text(stream, "security") + "\".";
    }

    // Two names for the same settings, in order of preference. This runs whatever transport was
    // chosen above.
    for (const char *key : {"xhttpSettings", "splithttpSettings"}) {
        if (!stream.contains(key) || stream[key].is_null())
            continue;
        const std::string mode = text(stream[key], "mode");
        if (!mode.empty() && mode != "auto" && mode != "packet-up" && mode != "stream-up" && mode != "stream-one")
            return "infra/conf: Failed to build XHTTP config. > infra/conf: unsupported mode: " + mode;
        // Only the first block that is present and not null is checked; with xhttpSettings there,
        // splithttpSettings is not read.
        break;
    }
    if (stream.contains("httpupgradeSettings") && stream["httpupgradeSettings"].is_object()) {
        const json &upgrade = stream["httpupgradeSettings"];
        if (upgrade.contains("headers") && upgrade["headers"].is_object())
            for (const auto &[name, value] : upgrade["headers"].items())
                if (lower(name) == "host")
                    return "infra/conf: Failed to build HTTPUpgrade config. > infra/conf: \"headers\" can't contain "
                           "\"host\"";
        // The results are dropped on purpose: the calls are made for the TypeError that text()
        // throws when the field is not a string.
        text(upgrade, "path");
        text(upgrade, "host");
    }
    if (stream.contains("grpcSettings") && stream["grpcSettings"].is_object()) {
        // Called only for the type check, as with the path and host above.
        text(stream["grpcSettings"], "serviceName");
        text(stream["grpcSettings"], "authority");
    }
    return std::nullopt;
}

// infra/conf/vless.go: VLessOutboundConfig.Build (the vnext form the client writes).
std::optional<std::string> vless(const json &settings)
{
    const std::string prefix = "infra/conf: failed to build outbound handler for protocol vless > infra/conf: ";
    // Exactly one entry is required, which is what makes the [0] below valid.
    if (!settings.is_object() || !settings.contains("vnext") || !settings["vnext"].is_array()
        || settings["vnext"].size() != 1)
        return prefix
               + "VLESS settings: \"vnext\" should have one and only one member. Multiple endpoints in \"vnext\" "
                 "should use multiple VLESS outbounds and routing balancer instead";
    const json &server = settings["vnext"][0];
    if (!server.contains("address") || server["address"].is_null())
        return prefix + "VLESS vnext: \"address\" is not set";
    // A bad port is a decoding failure, so it throws instead of returning, and the message carries
    // neither the prefix nor the outbound's tag. Both "443" as a string and 65536 end here, while
    // 0 and 65535 pass.
    if (!server.contains("port") || !server["port"].is_number_integer() || server["port"].get<long long>() < 0
        || server["port"].get<long long>() > 65535)
        throw TypeError{"json: cannot unmarshal port"};
    if (!server.contains("users") || !server["users"].is_array() || server["users"].size() != 1)
        return prefix
               + "VLESS vnext: \"users\" should have one and only one member. Multiple members in \"users\" should "
                 "use multiple VLESS outbounds and routing balancer instead";
    const json &user = server["users"][0];
    const std::string id = text(user, "id");
    if (!uuidParses(id))
        return prefix + "common/uuid: invalid UUID: " + id;
    // An empty flow is allowed, and the names are compared with case.
    const std::string flow = text(user, "flow");
    if (!flow.empty() && flow != "xtls-rprx-vision" && flow != "xtls-rprx-vision-udp443")
        return prefix + "VLESS users: \"flow\" doesn't support \"" + flow + "\" in this version";
    const std::string encryption = text(user, "encryption");
    // Unlike flow, encryption has no default: leaving it out is an error, and "none" must be
    // written out.
    if (encryption.empty())
        return prefix + "VLESS users: please add/set \"encryption\":\"none\" for every user";
    // rfind with position 0 can match only at the start, so this is a prefix test; what follows
    // the prefix is not examined.
    if (encryption != "none" && encryption.rfind("mlkem768x25519plus.", 0) != 0)
        return prefix + "VLESS users: unsupported \"encryption\": " + encryption;
    return std::nullopt;
}

// infra/conf/xray.go: MuxConfig (Concurrency and XudpConcurrency are int16).
std::optional<std::string> mux(const json &m)
{
    for (const char *key : {"concurrency", "xudpConcurrency"}) {
        if (!m.contains(key) || m[key].is_null())
            continue;
        // Limits of int16: 32767 passes and 32768 throws. A number written with a fraction, such
        // as 8.0, is not an integer to the JSON library and throws as well.
        if (!m[key].is_number_integer() || m[key].get<long long>() < -32768 || m[key].get<long long>() > 32767)
            throw TypeError{"json: cannot unmarshal number " + m[key].dump()
                            + " into Go struct field MuxConfig.outbounds.mux." + key + " of type int16"};
    }
    const std::string udp443 = text(m, "xudpProxyUDP443");
    if (!udp443.empty() && udp443 != "reject" && udp443 != "allow" && udp443 != "skip")
        return "infra/conf: failed to build Mux config > infra/conf: unknown \"xudpProxyUDP443\": " + udp443;
    return std::nullopt;
}

} // namespace

// Returns the first error in the order of the outbounds, except that a mux number or type error in
// any of them comes before everything else. So an unknown security in the first outbound is hidden
// by a concurrency of 40000 in the second. The early pass ignores the text mux() returns, since
// that belongs to the build step below.
std::optional<std::string> outbounds(const json &config)
{
    try {
        // Type errors come from decoding the whole file, before anything is built (infra/conf/serial).
        for (const json &o : config.value("outbounds", json::array()))
            if (o.contains("mux") && o["mux"].is_object())
                mux(o["mux"]);
        // Tags of the outbounds already accepted. One is added only after its outbound passed the
        // other checks, so a faulty duplicate reports its own fault first. Empty tags are exempt
        // and may repeat.
        std::set<std::string> tags;
        for (const json &o : config.value("outbounds", json::array())) {
            const std::string tag = text(o, "tag");
            const std::string wrap = "infra/conf: failed to build outbound config with tag " + tag + " > ";
            // OutboundDetourConfig.Build: stream settings, then mux, then the protocol's own settings.
            if (o.contains("streamSettings") && o["streamSettings"].is_object())
                if (auto error = streamSettings(o["streamSettings"]))
                    return wrap + "infra/conf: failed to build stream settings for outbound detour > " + *error;
            if (o.contains("mux") && o["mux"].is_object())
                if (auto error = mux(o["mux"]))
                    return wrap + *error;
            // vless is the one protocol whose settings are examined; dns, freedom and blackhole
            // are accepted by name, and other names are reported as unknown.
            const std::string protocol = lower(text(o, "protocol"));
            if (protocol == "vless") {
                // Missing settings become an empty object, which then fails with the "vnext"
                // message.
                if (auto error = vless(o.contains("settings") ? o["settings"] : json::object()))
                    return wrap + *error;
            } else if (protocol != "dns" && protocol != "freedom" && protocol != "blackhole") {
                return wrap + "infra/conf: failed to load outbound detour config for protocol " + protocol
                       + " > infra/conf: unknown config id: " + protocol;
            }
            // app/proxyman/outbound/outbound.go: tags are unique.
            if (!tag.empty() && !tags.insert(tag).second)
                return "app/proxyman/outbound: existing tag found: " + tag;
        }
    } catch (const TypeError &e) {
        // Leaves out the tag, because a decoding error concerns the file as a whole and not one
        // outbound being built.
        return "infra/conf/serial: failed to parse json config > " + e.what;
    }
    return std::nullopt;
}

// A config without a routing object is accepted. Balancers are checked before rules, so a balancer
// error hides any error in the rules.
std::optional<std::string> routing(const json &config)
{
    if (!config.contains("routing") || !config["routing"].is_object())
        return std::nullopt;
    const json &routing = config["routing"];
    const std::string wrap = "infra/conf: failed to build routing configuration > infra/conf: ";
    std::set<std::string> balancers;
    // infra/conf/router.go: BalancingRule.Build.
    for (const json &b : routing.value("balancers", json::array())) {
        const std::string tag = text(b, "tag");
        if (tag.empty())
            return wrap + "empty balancer tag";
        if (!b.contains("selector") || !b["selector"].is_array() || b["selector"].empty())
            return wrap + "empty selector list";
        // A missing strategy, or one with no type, gives an empty string and is accepted.
        const std::string strategy = b.contains("strategy") ? lower(text(b["strategy"], "type")) : std::string();
        if (!strategy.empty() && strategy != "random" && strategy != "leastload" && strategy != "leastping"
            && strategy != "roundrobin")
            return wrap + "unknown balancing strategy: " + strategy;
        balancers.insert(tag);
    }
    // infra/conf/router.go: parseFieldRule needs a target.
    for (const json &r : routing.value("rules", json::array())) {
        const std::string outbound = text(r, "outboundTag");
        const std::string balancer = text(r, "balancerTag");
        // One target is enough, and having both is accepted too.
        if (outbound.empty() && balancer.empty())
            return wrap + "neither outboundTag nor balancerTag is specified in routing rule";
    }
    return std::nullopt;
}

// Builds the request path in one of two forms. A name without a leading slash is a single segment,
// so "a/b" gives "/a%2Fb/Tun". A name with a leading slash is a custom path whose last segment
// replaces "Tun", so "/a/b/c" gives "/a/b/c".
std::string grpcPath(const std::string &serviceName)
{
    // net/url.PathEscape: everything but unreserved characters and the sub-delimiters a path segment
    // keeps is escaped, "/" included.
    const auto escape = [](const std::string &s) {
        static const std::string keep = "-._~!$&'()*+,;=:@";
        std::string out;
        // Goes byte by byte as unsigned char, so UTF-8 text is escaped one byte at a time and the
        // shift below gives a table index from 0 to 15: byte 0xC3 becomes "%C3".
        for (const unsigned char c : s) {
            if (std::isalnum(c) || keep.find(char(c)) != std::string::npos) {
                out += char(c);
            } else {
                static const char hex[] = "0123456789ABCDEF";
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
        return out;
    };
    // transport/internet/grpc/config.go: getServiceName and getTunStreamName.
    if (serviceName.empty() || serviceName[0] != '/')
        return "/" + escape(serviceName) + "/Tun";
    size_t last = serviceName.rfind('/');
    // When the only slash is the leading one, rfind gives 0 and last - 1 below would wrap around.
    // Raising it to 1 makes the middle part empty, so "/x" gives "//x".
    if (last < 1)
        last = 1;
    std::string joined;
    // The part between the first and the last slash: for "/a/b/c" last is 4, so this is "a/b".
    const std::string raw = serviceName.substr(1, last - 1);
    size_t begin = 0;
    // Escapes segment by segment and puts the slashes back between them; escaping the whole text
    // at once would turn them into %2F. The last segment is added before the loop ends, even when
    // it is empty.
    for (;;) {
        const size_t slash = raw.find('/', begin);
        joined += escape(raw.substr(begin, slash == std::string::npos ? std::string::npos : slash - begin));
        if (slash == std::string::npos)
            break;
        joined += '/';
        begin = slash + 1;
    }
    const std::string ending = serviceName.substr(serviceName.rfind('/') + 1);
    // Only the text before the first "|" of the ending is used, so "/a/b|c" gives "/a/b". Without
    // a "|" find returns npos and substr keeps the whole ending.
    return "/" + joined + "/" + escape(ending.substr(0, ending.find('|')));
}

} // namespace xray_check
