/*
 * Reads, writes, prints, hashes and classifies one server entry and its three optional transport
 * records. The public fromJson() functions go through readRecord(), which runs a plain reader that
 * throws on bad input and turns the exception into a failed Result. Nested records use the same
 * plain readers, so an error deep inside travels as an exception up to the outermost fromJson().
 * The title is the sole input for the derived answers: the displayed name, the picture, the
 * bracketed tags and the marker-word checks are worked out from it again at each call, and nothing
 * is cached.
 */
#include "domain/entities/vless_static.h"

#include "core/utils/display_text.h"
#include "domain/entities/json_read.h"
#include "domain/entities/record_support.h"

#include <ostream>

using namespace json_read;
using record_support::hashOptional;
using record_support::Printer;

namespace {

// Boundary between the throwing readers and the Result-returning API. The object check sits inside
// the try, so input that is not an object comes back as a keyValidation failure just like a bad
// field does. `what` names the record for that check.
template <class T> Result<T> readRecord(const Json &j, const char *what, T (*read)(const Json &))
{
    try {
        return read(requireObject(j, what));
    } catch (const std::exception &e) {
        return std::unexpected(Failure::keyValidation(QString::fromUtf8(e.what())));
    }
}

// The braces fill the members by position, so the order here must follow the declaration: mode,
// path, host. All three are optional strings, and a swapped pair would still compile.
XhttpParams readXhttp(const Json &j)
{
    return {optionalString(j, "mode"), optionalString(j, "path"), optionalString(j, "host")};
}

WsParams readWs(const Json &j) { return {optionalString(j, "path"), optionalString(j, "host")}; }

FragmentParams readFragment(const Json &j)
{
    return {optionalString(j, "packets"), optionalString(j, "length"), optionalString(j, "interval")};
}

// Reads a nested record that may be missing: no member gives nullopt, while a member that is
// present but malformed fails the whole outer read instead of being dropped. It takes the plain
// reader, not fromJson(), so that the error stays an exception and passes through nested(), which
// is given the key.
template <class T> std::optional<T> optionalRecord(const Json &obj, const char *key, T (*read)(const Json &))
{
    const Json *v = member(obj, key);
    if (!v)
        return std::nullopt;
    return nested(key, [&] { return read(requireObject(*v, "value")); });
}

// Fields are read in declaration order and the first one that throws ends the read, so no
// half-filled server leaves this function. Keys must stay the same as those written by
// VlessStatic::toJson(), or stored servers stop loading.
VlessStatic readStatic(const Json &j)
{
    VlessStatic s;
    s.staticLink = requiredString(j, "staticLink");
    s.tag = requiredString(j, "tag");
    s.title = requiredString(j, "title");
    s.address = requiredString(j, "address");
    s.port = requiredInt(j, "port");
    s.uuid = requiredString(j, "uuid");
    s.publicKey = optionalString(j, "publicKey");
    s.shortId = optionalString(j, "shortId");
    s.sni = optionalString(j, "sni");
    // The fallback is the value the new object already holds from its member initializer, so the
    // defaults for security, fingerprint and type are kept in the header alone.
    s.security = stringOr(j, "security", s.security);
    s.alpn = optionalStringList(j, "alpn");
    s.fingerprint = stringOr(j, "fingerprint", s.fingerprint);
    s.flow = optionalString(j, "flow");
    s.type = stringOr(j, "type", s.type);
    s.xhttpParams = optionalRecord(j, "xhttpParams", &readXhttp);
    s.wsParams = optionalRecord(j, "wsParams", &readWs);
    s.fragmentParams = optionalRecord(j, "fragmentParams", &readFragment);
    s.muxConcurrency = optionalInt(j, "muxConcurrency");
    s.ping = optionalInt(j, "ping");
    return s;
}

// Absent becomes JSON null, so the key still appears in the output. The compile-time test picks
// toJson() for record types and the Json constructor for plain values; the choice has to be `if
// constexpr`, because the branch not taken need not compile for T.
template <class T> Json optionalJson(const std::optional<T> &v)
{
    if (!v)
        return nullptr;
    if constexpr (requires { v->toJson(); })
        return v->toJson();
    else
        return Json(*v);
}

// True when at least one word occurs anywhere in the title, also inside a longer word. Only the
// title is lowered here, so the words passed in must already be in lower case: "Gemini" in the
// list would never match.
bool titleContains(const QString &title, std::initializer_list<QStringView> lowerWords)
{
    const QString lower = title.toLower();
    for (QStringView w : lowerWords) {
        if (lower.contains(w))
            return true;
    }
    return false;
}

template <class T> std::ostream &printTo(std::ostream &os, const T &v) { return os << v.toString().toStdString(); }

} // namespace

// ---- XhttpParams / WsParams / FragmentParams ----

Result<XhttpParams> XhttpParams::fromJson(const Json &j) { return readRecord(j, "XhttpParams", &readXhttp); }
Result<WsParams> WsParams::fromJson(const Json &j) { return readRecord(j, "WsParams", &readWs); }
Result<FragmentParams> FragmentParams::fromJson(const Json &j)
{
    return readRecord(j, "FragmentParams", &readFragment);
}

Json XhttpParams::toJson() const
{
    Json j = Json::object();
    j["mode"] = mode;
    j["path"] = path;
    j["host"] = host;
    return j;
}

Json WsParams::toJson() const
{
    Json j = Json::object();
    j["path"] = path;
    j["host"] = host;
    return j;
}

Json FragmentParams::toJson() const
{
    Json j = Json::object();
    j["packets"] = packets;
    j["length"] = length;
    j["interval"] = interval;
    return j;
}

QString XhttpParams::toString() const
{
    return Printer(QLatin1String("XhttpParams"))
        .field(QLatin1String("mode"), mode)
        .field(QLatin1String("path"), path)
        .field(QLatin1String("host"), host)
        .done();
}

QString WsParams::toString() const
{
    return Printer(QLatin1String("WsParams"))
        .field(QLatin1String("path"), path)
        .field(QLatin1String("host"), host)
        .done();
}

QString FragmentParams::toString() const
{
    return Printer(QLatin1String("FragmentParams"))
        .field(QLatin1String("packets"), packets)
        .field(QLatin1String("length"), length)
        .field(QLatin1String("interval"), interval)
        .done();
}

// Each step feeds the previous result in as the next seed, so the same text in path and in host
// does not count as the same record. Only members that operator== compares may be mixed in,
// otherwise equal records could hash differently and be missed in hash containers.
size_t qHash(const XhttpParams &p, size_t seed) noexcept
{
    seed = hashOptional(p.mode, seed);
    seed = hashOptional(p.path, seed);
    return hashOptional(p.host, seed);
}

size_t qHash(const WsParams &p, size_t seed) noexcept
{
    seed = hashOptional(p.path, seed);
    return hashOptional(p.host, seed);
}

size_t qHash(const FragmentParams &p, size_t seed) noexcept
{
    seed = hashOptional(p.packets, seed);
    seed = hashOptional(p.length, seed);
    return hashOptional(p.interval, seed);
}

// ---- VlessStatic ----

VlessStatic VlessStatic::copyWith(const Changes &c) const
{
    // Starts from a full copy, so a member without a matching set() call below silently keeps its
    // old value. A field added to the record needs a line here as well as an entry in Changes.
    VlessStatic s = *this;
    // Only the outer optional is tested. For an optional field such as ping, *change is itself an
    // optional, and assigning an empty one clears the field. Plain std::nullopt leaves the outer
    // level empty, so it means "keep": with ping 80, `.ping = std::nullopt` still gives 80.
    auto set = [](auto &field, const auto &change) {
        if (change)
            field = *change;
    };
    set(s.staticLink, c.staticLink);
    set(s.tag, c.tag);
    set(s.title, c.title);
    set(s.address, c.address);
    set(s.port, c.port);
    set(s.uuid, c.uuid);
    set(s.publicKey, c.publicKey);
    set(s.shortId, c.shortId);
    set(s.sni, c.sni);
    set(s.security, c.security);
    set(s.alpn, c.alpn);
    set(s.fingerprint, c.fingerprint);
    set(s.flow, c.flow);
    set(s.type, c.type);
    set(s.xhttpParams, c.xhttpParams);
    set(s.wsParams, c.wsParams);
    set(s.fragmentParams, c.fragmentParams);
    set(s.muxConcurrency, c.muxConcurrency);
    set(s.ping, c.ping);
    return s;
}

Result<VlessStatic> VlessStatic::fromJson(const Json &j) { return readRecord(j, "VlessStatic", &readStatic); }

// Writes under the keys that readStatic() reads. A default such as "tcp" is written out like any
// other value, so a stored server keeps its type even if the default changes later.
Json VlessStatic::toJson() const
{
    Json j = Json::object();
    j["staticLink"] = staticLink;
    j["tag"] = tag;
    j["title"] = title;
    j["address"] = address;
    j["port"] = port;
    j["uuid"] = uuid;
    j["publicKey"] = publicKey;
    j["shortId"] = shortId;
    j["sni"] = sni;
    j["security"] = security;
    j["alpn"] = alpn;
    j["fingerprint"] = fingerprint;
    j["flow"] = flow;
    j["type"] = type;
    j["xhttpParams"] = optionalJson(xhttpParams);
    j["wsParams"] = optionalJson(wsParams);
    j["fragmentParams"] = optionalJson(fragmentParams);
    j["muxConcurrency"] = muxConcurrency;
    j["ping"] = ping;
    return j;
}

QString VlessStatic::toString() const
{
    return Printer(QLatin1String("VlessStatic"))
        .field(QLatin1String("staticLink"), staticLink)
        .field(QLatin1String("tag"), tag)
        .field(QLatin1String("title"), title)
        .field(QLatin1String("address"), address)
        .field(QLatin1String("port"), port)
        .field(QLatin1String("uuid"), uuid)
        .field(QLatin1String("publicKey"), publicKey)
        .field(QLatin1String("shortId"), shortId)
        .field(QLatin1String("sni"), sni)
        .field(QLatin1String("security"), security)
        .field(QLatin1String("alpn"), alpn)
        .field(QLatin1String("fingerprint"), fingerprint)
        .field(QLatin1String("flow"), flow)
        .field(QLatin1String("type"), type)
        .field(QLatin1String("xhttpParams"), xhttpParams)
        .field(QLatin1String("wsParams"), wsParams)
        .field(QLatin1String("fragmentParams"), fragmentParams)
        .field(QLatin1String("muxConcurrency"), muxConcurrency)
        .field(QLatin1String("ping"), ping)
        .done();
}

// Builds the name from the recognised country plus the first run of digits in the title, dropping
// everything else. A title with no recognised country goes through DisplayText::plain() instead.
QString VlessStatic::displayTitle() const
{
    const auto loc = location();
    if (!loc)
        return DisplayText::plain(title);
    // Finds the first ASCII digit; digits of other scripts are skipped. In "Germany 12 [x2]" start
    // stops at 8.
    qsizetype start = 0;
    while (start < title.size() && !(title.at(start) >= u'0' && title.at(start) <= u'9'))
        ++start;
    // No digit in the title: the country name stands alone, without a trailing space.
    if (start == title.size())
        return loc->displayName();
    // Takes the rest of the run. In the example end stops at 10, so mid(8, 2) yields "12", and the
    // 2 inside the brackets is not looked at.
    qsizetype end = start;
    while (end < title.size() && title.at(end) >= u'0' && title.at(end) <= u'9')
        ++end;
    return loc->displayName() + QLatin1Char(' ') + QStringView(title).mid(start, end - start);
}

QString VlessStatic::flagAsset() const
{
    // Tested before the location, so an optimal server whose title also names a country gets this
    // picture and not the flag.
    if (isOptimal())
        return QStringLiteral("assets/uber2.png");
    if (const auto loc = location())
        return loc->circleFlagPath();
    return QStringLiteral("assets/country_map.png");
}

QStringList VlessStatic::titleTags(QStringView title)
{
    QStringList tags;
    // The loop step searches from open + 1, so moving `open` in the body decides where the next
    // search begins.
    for (qsizetype open = title.indexOf(u'['); open >= 0; open = title.indexOf(u'[', open + 1)) {
        // When nothing closes this bracket, nothing can close a later one either, so the scan ends
        // and the tags found so far are returned.
        const qsizetype close = title.indexOf(u']', open + 1);
        if (close < 0)
            break;
        // "[]" holds no tag; a later "[" may still open one.
        if (close == open + 1)
            continue;
        // A tag of blanks only, as in "[ ]", is empty after trimming and is dropped. toString()
        // copies the text, so the list does not depend on the buffer behind the view.
        if (const QStringView tag = title.mid(open + 1, close - open - 1).trimmed(); !tag.isEmpty())
            tags.append(tag.toString());
        // Resumes after the closing bracket, which makes an inner "[" part of the tag: "[a[b]" has
        // open 0 and close 4 and gives the single tag "a[b".
        open = close;
    }
    return tags;
}

bool VlessStatic::isWhitelistBypass() const { return titleContains(title, {u"белые списки"}); }

// These servers are passed over by VpnKey::bestLocation() as long as the key has others to offer.
bool VlessStatic::isExcludedFromAutoLocation() const
{
    return titleContains(title, {u"russia", u"ukraine", u"albania", u"gemini", u"roblox", u"торрент"});
}

// The word is a stem, so different endings match, for example "Оптимальный" and "Оптимальная".
bool VlessStatic::isOptimal() const { return titleContains(title, {u"оптимальн"}); }

// Plain members go through qHashMulti() and optional ones through hashOptional(), in declaration
// order with the seed carried along. The hash covers ping, so a server with a new delay hashes as
// a different value; do not use the whole record as a lasting identity.
size_t qHash(const VlessStatic &s, size_t seed) noexcept
{
    seed = qHashMulti(seed, s.staticLink, s.tag, s.title, s.address, s.port, s.uuid);
    seed = hashOptional(s.publicKey, seed);
    seed = hashOptional(s.shortId, seed);
    seed = hashOptional(s.sni, seed);
    seed = qHashMulti(seed, s.security);
    seed = hashOptional(s.alpn, seed);
    seed = qHashMulti(seed, s.fingerprint);
    seed = hashOptional(s.flow, seed);
    seed = qHashMulti(seed, s.type);
    seed = hashOptional(s.xhttpParams, seed);
    seed = hashOptional(s.wsParams, seed);
    seed = hashOptional(s.fragmentParams, seed);
    seed = hashOptional(s.muxConcurrency, seed);
    return hashOptional(s.ping, seed);
}

std::ostream &operator<<(std::ostream &os, const XhttpParams &p) { return printTo(os, p); }
std::ostream &operator<<(std::ostream &os, const WsParams &p) { return printTo(os, p); }
std::ostream &operator<<(std::ostream &os, const FragmentParams &p) { return printTo(os, p); }
std::ostream &operator<<(std::ostream &os, const VlessStatic &s) { return printTo(os, s); }
