#include "core/utils/vless_parser.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QStringDecoder>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define KELVO_PARSER_SSE2 1
#endif

namespace {

constexpr QStringView kScheme = u"vless://";

bool hasScheme(QStringView text)
{
    return text.size() >= kScheme.size() && std::equal(kScheme.begin(), kScheme.end(), text.begin());
}

constexpr std::array<signed char, 128> kHexDigit = [] {
    std::array<signed char, 128> t{};
    t.fill(-1);
    for (int d = 0; d < 10; ++d)
        t['0' + d] = static_cast<signed char>(d);
    for (int d = 0; d < 6; ++d)
        t['a' + d] = t['A' + d] = static_cast<signed char>(10 + d);
    return t;
}();

// The byte two hex digits give, or -1 when either is not a hex digit.
int escapedByte(char16_t high, char16_t low)
{
    const int h = high < 128 ? kHexDigit[high] : -1;
    const int l = low < 128 ? kHexDigit[low] : -1;
    return (h | l) < 0 ? -1 : h * 16 + l;
}

// White space, and a byte-order mark, which some servers put before the first line.
bool isTrimmed(QChar c) { return c.isSpace() || c.unicode() == 0xfeff; }

QStringView trimmed(QStringView s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isTrimmed(s[begin]))
        ++begin;
    while (end > begin && isTrimmed(s[end - 1]))
        --end;
    return s.mid(begin, end - begin);
}

// Strict UTF-8: a malformed sequence is an error, not a replacement character. A leading byte-order
// mark is kept as a character (escapes decode to exactly what they say).
std::optional<QString> strictUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString out = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return out;
}

template <std::size_t N> bool equals(QStringView text, const char16_t (&literal)[N])
{
    return text.size() == qsizetype(N - 1)
           && std::equal(literal, literal + N - 1, reinterpret_cast<const char16_t *>(text.data()));
}

// A QString for `part`, a piece of `owner`'s text, that shares owner's buffer instead of copying it:
// a server's fields are pieces of its link, which the server keeps anyway. Such a string is an
// ordinary implicitly shared QString (writing to it detaches it), but its text is not followed by a
// '\0'. Text without a buffer of its own (literals, raw data) and empty pieces are copied.
QString sliceOf(const QString &owner, QStringView part)
{
    auto *const header = const_cast<QString &>(owner).data_ptr().d_ptr();
    if (!header || part.isEmpty())
        return part.toString();
    Q_ASSERT(part.data() >= owner.constData() && part.data() + part.size() <= owner.constData() + owner.size());
    header->ref();
    return QString(QStringPrivate(header, const_cast<char16_t *>(part.utf16()), part.size()));
}

// Shares the text of frequent values instead of allocating a copy for every server; any other value
// shares the link's text.
QString internedCopy(const QString &owner, QStringView value)
{
    static const QString tcp = QStringLiteral("tcp"), ws = QStringLiteral("ws"), xhttp = QStringLiteral("xhttp"),
                         grpc = QStringLiteral("grpc"), chrome = QStringLiteral("chrome"),
                         firefox = QStringLiteral("firefox"), safari = QStringLiteral("safari"),
                         reality = QStringLiteral("reality"), tls = QStringLiteral("tls"),
                         vision = QStringLiteral("xtls-rprx-vision"), slash = QStringLiteral("/");
    switch (value.size()) {
    case 1:
        if (equals(value, u"/"))
            return slash;
        break;
    case 2:
        if (equals(value, u"ws"))
            return ws;
        break;
    case 3:
        if (equals(value, u"tcp"))
            return tcp;
        if (equals(value, u"tls"))
            return tls;
        break;
    case 4:
        if (equals(value, u"grpc"))
            return grpc;
        break;
    case 5:
        if (equals(value, u"xhttp"))
            return xhttp;
        break;
    case 6:
        if (equals(value, u"chrome"))
            return chrome;
        if (equals(value, u"safari"))
            return safari;
        break;
    case 7:
        if (equals(value, u"firefox"))
            return firefox;
        if (equals(value, u"reality"))
            return reality;
        break;
    case 16:
        if (equals(value, u"xtls-rprx-vision"))
            return vision;
        break;
    default:
        break;
    }
    return sliceOf(owner, value);
}

// Percent-decoding as UTF-8, written straight into UTF-16. Escaped and literal ASCII take the short
// path; an escaped byte at or above 0x80 starts a strict UTF-8 sequence (overlong forms, surrogates,
// code points beyond U+10FFFF and cut sequences are errors). A literal non-ASCII character is taken as
// its own complete UTF-8 sequence, so it may not interrupt an escaped one, and a lone surrogate reads
// as '?' as the UTF-8 conversion of the text would write it. In form mode "+" is a blank and a "%"
// that starts no valid escape stays as written; otherwise such a "%" is an error.
std::optional<QString> decodeEscaped(QStringView text, bool form);

// `text` is a piece of `owner`, which an unescaped result shares.
std::optional<QString> percentDecode(const QString &owner, QStringView text, bool form)
{
    for (const QChar c : text) {
        if (c == u'%' || (form && c == u'+'))
            return decodeEscaped(text, form);
    }
    return internedCopy(owner, text);
}

// percentDecode() of a text known to hold a "%" (or, in form mode, a "+").
std::optional<QString> decodeEscaped(QStringView text, bool form)
{
    const qsizetype n = text.size();
    const char16_t *const in = reinterpret_cast<const char16_t *>(text.data());
    // The decoded text is never longer than the escaped one.
    QVarLengthArray<char16_t, 256> out(n);
    char16_t *o = out.data();

    char32_t cp = 0;    // code point of the pending sequence
    char32_t least = 0; // smallest code point its length may carry
    int need = 0;       // continuation bytes still missing
    for (qsizetype i = 0; i < n; ++i) {
        char16_t c = in[i];
        if (c == u'%') {
            if (const int escaped = i + 2 < n ? escapedByte(in[i + 1], in[i + 2]) : -1; escaped >= 0) {
                const unsigned b = unsigned(escaped);
                i += 2;
                if (need) {
                    if ((b & 0xc0) != 0x80)
                        return std::nullopt;
                    cp = (cp << 6) | (b & 0x3f);
                    if (--need)
                        continue;
                    if (cp < least || (cp >= 0xd800 && cp <= 0xdfff) || cp > 0x10ffff)
                        return std::nullopt;
                    if (cp >= 0x10000) {
                        *o++ = char16_t(0xd800 + ((cp - 0x10000) >> 10));
                        *o++ = char16_t(0xdc00 + ((cp - 0x10000) & 0x3ff));
                    } else {
                        *o++ = char16_t(cp);
                    }
                } else if (b < 0x80) {
                    *o++ = char16_t(b);
                } else if (b < 0xc2) {
                    return std::nullopt; // a stray continuation byte or an overlong two-byte form
                } else if (b < 0xe0) {
                    cp = b & 0x1f, least = 0x80, need = 1;
                } else if (b < 0xf0) {
                    cp = b & 0x0f, least = 0x800, need = 2;
                } else if (b < 0xf5) {
                    cp = b & 0x07, least = 0x10000, need = 3;
                } else {
                    return std::nullopt;
                }
                continue;
            }
            if (!form)
                return std::nullopt;
        } else if (form && c == u'+') {
            c = u' ';
        }
        if (need)
            return std::nullopt;
        if (c >= 0xd800 && c <= 0xdfff) {
            if (c <= 0xdbff && i + 1 < n && in[i + 1] >= 0xdc00 && in[i + 1] <= 0xdfff) {
                *o++ = c;
                c = in[++i];
            } else {
                c = u'?';
            }
        }
        *o++ = c;
    }
    if (need)
        return std::nullopt;
    return QString(reinterpret_cast<const QChar *>(out.data()), o - out.data());
}

// The query parameters the parser reads; the last occurrence of a key wins.
enum Param { pType, pSecurity, pPbk, pSid, pSni, pFp, pFlow, pAlpn, pMux, pMode, pPath, pHost, paramCount };

int paramIndex(QStringView key)
{
    switch (key.size()) {
    case 2:
        return equals(key, u"fp") ? pFp : -1;
    case 3:
        if (equals(key, u"pbk"))
            return pPbk;
        if (equals(key, u"sid"))
            return pSid;
        if (equals(key, u"sni"))
            return pSni;
        if (equals(key, u"mux"))
            return pMux;
        return -1;
    case 4:
        if (equals(key, u"type"))
            return pType;
        if (equals(key, u"flow"))
            return pFlow;
        if (equals(key, u"alpn"))
            return pAlpn;
        if (equals(key, u"mode"))
            return pMode;
        if (equals(key, u"path"))
            return pPath;
        if (equals(key, u"host"))
            return pHost;
        return -1;
    case 8:
        return equals(key, u"security") ? pSecurity : -1;
    default:
        return -1;
    }
}

// The first position at or after `i` whose character is one of `Cs`, or `n`. Most of a link is long
// runs of ordinary characters (the id, keys, host names), which this skips eight at a time.
template <char16_t... Cs> qsizetype findAny(const char16_t *in, qsizetype i, qsizetype n)
{
#ifdef KELVO_PARSER_SSE2
    for (; i + 8 <= n; i += 8) {
        const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        __m128i hits = _mm_setzero_si128();
        ((hits = _mm_or_si128(hits, _mm_cmpeq_epi16(chars, _mm_set1_epi16(short(Cs))))), ...);
        if (const int mask = _mm_movemask_epi8(hits))
            return i + qCountTrailingZeroBits(unsigned(mask)) / 2;
    }
#endif
    for (; i < n; ++i) {
        if (((in[i] == Cs) || ...))
            return i;
    }
    return n;
}

// Lower case, with short paths for the usual all-ASCII host name: one already in lower case shares
// the link's text.
QString lowerHost(const QString &owner, QStringView host)
{
    bool lower = true;
    for (const QChar qc : host) {
        const char16_t c = qc.unicode();
        if (c >= 0x80)
            return host.toString().toLower();
        if (c >= u'A' && c <= u'Z')
            lower = false;
    }
    if (lower)
        return sliceOf(owner, host);
    QString out(host.size(), Qt::Uninitialized);
    char16_t *o = reinterpret_cast<char16_t *>(out.data());
    for (const QChar qc : host) {
        const char16_t c = qc.unicode();
        *o++ = (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    }
    return out;
}

// "vless-out-" and the index in decimal, in one allocation.
QString tagFor(int index)
{
    constexpr QStringView prefix = u"vless-out-";
    char16_t digits[12];
    char16_t *d = digits + 12;
    unsigned int v = index < 0 ? 0u - unsigned(index) : unsigned(index);
    do {
        *--d = char16_t(u'0' + v % 10);
        v /= 10;
    } while (v);
    if (index < 0)
        *--d = u'-';
    const qsizetype count = digits + 12 - d;
    QString tag(prefix.size() + count, Qt::Uninitialized);
    QChar *out = tag.data();
    std::copy(prefix.begin(), prefix.end(), out);
    std::copy(d, d + count, reinterpret_cast<char16_t *>(out + prefix.size()));
    return tag;
}

// Decimal integer with an optional sign, surrounding blanks allowed; nothing when it does not fit.
std::optional<int> readInt(QStringView text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    return ok ? std::optional<int>(v) : std::nullopt;
}

std::optional<QStringList> readAlpn(const std::optional<QString> &value)
{
    if (!value || value->isEmpty())
        return std::nullopt;
    QStringList out;
    const QStringView all(*value);
    for (qsizetype begin = 0; begin <= all.size();) {
        qsizetype end = all.indexOf(u',', begin);
        if (end < 0)
            end = all.size();
        const QStringView item = all.sliced(begin, end - begin).trimmed();
        if (!item.isEmpty())
            out.push_back(sliceOf(*value, item));
        begin = end + 1;
    }
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

// Base64 digit values over ASCII, both alphabets at once ("-" reads as "+", "_" as "/");
// kPad for "=", kInvalid for anything else.
constexpr signed char kInvalid = -1;
constexpr signed char kPad = -2;
const std::array<signed char, 128> &base64Table()
{
    static const auto table = [] {
        std::array<signed char, 128> t;
        t.fill(kInvalid);
        for (int i = 0; i < 26; ++i) {
            t['A' + i] = static_cast<signed char>(i);
            t['a' + i] = static_cast<signed char>(26 + i);
        }
        for (int i = 0; i < 10; ++i)
            t['0' + i] = static_cast<signed char>(52 + i);
        t['+'] = t['-'] = 62;
        t['/'] = t['_'] = 63;
        t['='] = kPad;
        return t;
    }();
    return table;
}

} // namespace

std::optional<VlessStatic> VlessParser::parseUrl(const QString &link, int tagIndex)
{
    const QStringView view = trimmed(link);
    if (view.size() == link.size())
        return parseTrimmed(view, tagIndex, &link);
    return parseTrimmed(view, tagIndex, nullptr);
}

namespace {

// Reads one trimmed link into `s`, a default server; false when the link gives no server. `owner`,
// when given, is the text the link is a piece of (or all of), and the server shares its characters.
bool parseLink(QStringView trimmedLink, int tagIndex, const QString *owner, VlessStatic &s)
{
    if (!hasScheme(trimmedLink) || trimmedLink.size() > VlessParser::maxLinkLength)
        return false;
    // The server keeps its link; every field that is a plain piece of it shares that text.
    QString staticLink = !owner                                ? trimmedLink.toString()
                         : owner->size() == trimmedLink.size() ? *owner
                                                               : sliceOf(*owner, trimmedLink);
    const QStringView link(staticLink);
    const QStringView rest = link.mid(kScheme.size());
    const qsizetype n = rest.size();
    const char16_t *const in = reinterpret_cast<const char16_t *>(rest.data());

    // One pass over the link. The authority ends at the first "/", "?" or "#"; the user info ends at
    // its last "@". A path is skipped; the query runs to the first "#", and everything after that
    // "#" is the fragment ("?" and "/" included). Query values are kept as positions, the last of
    // each key winning, and only the winners are decoded.
    qsizetype i = 0;
    qsizetype at = -1;
    for (;; ++i) {
        i = findAny<u'/', u'?', u'#', u'@'>(in, i, n);
        if (i == n || in[i] != u'@')
            break;
        at = i;
    }
    const QStringView authority = rest.first(i);
    i = findAny<u'?', u'#'>(in, i, n);

    // Where each parameter's last value lies in `rest` (begin -1: a key without "=", whose value is
    // the null text); `present` has a bit for each one given.
    struct RawValue {
        qsizetype begin;
        qsizetype size;
        bool escaped;
    };
    RawValue raw[paramCount];
    unsigned present = 0;
    if (i < n && in[i] == u'?') {
        ++i;
        while (true) {
            const qsizetype begin = i;
            qsizetype eq = -1;
            bool keyEscaped = false;
            bool valueEscaped = false;
            for (;; ++i) {
                i = findAny<u'&', u'#', u'=', u'%', u'+'>(in, i, n);
                if (i == n)
                    break;
                const char16_t c = in[i];
                if (c == u'&' || c == u'#')
                    break;
                if (c == u'=' && eq < 0)
                    eq = i;
                else if (c != u'=') // "%" or "+", which form decoding changes
                    (eq < 0 ? keyEscaped : valueEscaped) = true;
            }
            // Empty elements and elements with an empty key carry nothing; a key without "=" has
            // the empty value.
            if (i > begin && eq != begin) {
                const QStringView key = rest.sliced(begin, (eq < 0 ? i : eq) - begin);
                int index;
                if (keyEscaped) {
                    const auto decoded = decodeEscaped(key, true);
                    if (!decoded)
                        return false;
                    index = paramIndex(*decoded);
                } else {
                    index = paramIndex(key);
                }
                if (index >= 0) {
                    raw[index] = eq < 0 ? RawValue{-1, 0, false} : RawValue{eq + 1, i - eq - 1, valueEscaped};
                    present |= 1u << index;
                }
            }
            if (i >= n || in[i] == u'#')
                break;
            ++i; // "&"
        }
    }
    const QStringView fragment = i < n ? rest.sliced(i + 1) : QStringView();

    if (at <= 0)
        return false;
    const QStringView userInfo = authority.first(at);
    const QStringView hostPort = authority.sliced(at + 1);
    // The id goes into the proxy's configuration as it stands: any text but a control character.
    for (QChar c : userInfo) {
        if (c.category() == QChar::Other_Control)
            return false;
    }

    QStringView hostText;
    QStringView portText;
    bool ipv6 = false;
    if (hostPort.startsWith(u'[')) {
        const qsizetype close = hostPort.indexOf(u']');
        if (close < 0)
            return false;
        hostText = hostPort.mid(1, close - 1);
        const QStringView after = hostPort.mid(close + 1);
        if (!after.isEmpty() && !after.startsWith(u':'))
            return false;
        portText = after.isEmpty() ? QStringView() : after.mid(1);
        ipv6 = true;
    } else {
        const qsizetype colon = hostPort.indexOf(u':');
        hostText = colon < 0 ? hostPort : hostPort.left(colon);
        portText = colon < 0 ? QStringView() : hostPort.mid(colon + 1);
    }
    if (hostText.isEmpty())
        return false;
    for (QChar c : hostText) {
        if (c == u'[' || c == u']' || c.isSpace() || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    if (ipv6 && QHostAddress(hostText.toString()).protocol() != QAbstractSocket::IPv6Protocol)
        return false;

    // Port: decimal digits only (leading zeros allowed); none, 0 and anything beyond the TCP range
    // give nothing.
    if (portText.isEmpty())
        return false;
    int port = 0;
    for (QChar c : portText) {
        if (c < u'0' || c > u'9')
            return false;
        port = std::min(port * 10 + (c.unicode() - u'0'), 65536);
    }
    if (port == 0 || port > 65535)
        return false;

    // Every value given must decode, kept or only looked at; nothing is written to `s` before that is
    // known.
    bool decoded = true;
    // The value given for `p`: a view of the link, or, when escaped, its decoding, held in `decodedText`.
    // Nothing when absent; a value that does not decode gives nothing too and clears `decoded`.
    const auto viewOf = [&](Param p, QString &decodedText) -> std::optional<QStringView> {
        if (!(present & (1u << p)))
            return std::nullopt;
        const RawValue &value = raw[p];
        const QStringView text = value.begin < 0 ? QStringView() : rest.sliced(value.begin, value.size);
        if (!value.escaped)
            return text;
        auto unescaped = decodeEscaped(text, true);
        if (!unescaped) {
            decoded = false;
            return std::nullopt;
        }
        decodedText = std::move(*unescaped);
        return QStringView(decodedText);
    };
    // A value the server keeps: a piece of the link, or its decoding.
    const auto valueOf = [&](Param p) -> std::optional<QString> {
        QString decodedText;
        const auto text = viewOf(p, decodedText);
        if (!text)
            return std::nullopt;
        return raw[p].escaped ? std::move(decodedText) : internedCopy(staticLink, *text);
    };
    auto type = valueOf(pType);
    QString securityBuffer;
    const auto security = viewOf(pSecurity, securityBuffer);
    auto publicKey = valueOf(pPbk);
    auto shortId = valueOf(pSid);
    auto sni = valueOf(pSni);
    auto fingerprint = valueOf(pFp);
    auto flow = valueOf(pFlow);
    auto alpn = valueOf(pAlpn);
    QString muxBuffer;
    const auto mux = viewOf(pMux, muxBuffer);
    auto mode = valueOf(pMode);
    auto path = valueOf(pPath);
    auto host = valueOf(pHost);
    if (!decoded)
        return false;

    s.tag = tagFor(tagIndex);
    s.address = lowerHost(staticLink, hostText);
    s.port = port;
    s.uuid = sliceOf(staticLink, userInfo);

    if (!fragment.isEmpty()) {
        auto title = percentDecode(staticLink, fragment, false);
        s.title = VlessParser::cutTitle(title ? std::move(*title) : sliceOf(staticLink, fragment));
    } else {
        s.title = VlessParser::cutTitle(s.address);
    }

    if (type)
        s.type = std::move(*type);
    // "tls" in any letter case, as lower-casing reads it (no case folding: "tlſ" is not "tls").
    if (security && security->size() == 3 && ((*security)[0] == u't' || (*security)[0] == u'T')
        && ((*security)[1] == u'l' || (*security)[1] == u'L') && ((*security)[2] == u's' || (*security)[2] == u'S'))
        s.security = QStringLiteral("tls");
    s.publicKey = std::move(publicKey);
    s.shortId = std::move(shortId);
    s.sni = std::move(sni);
    if (fingerprint)
        s.fingerprint = std::move(*fingerprint);
    s.flow = std::move(flow);
    s.alpn = readAlpn(alpn);
    if (mux)
        s.muxConcurrency = readInt(*mux);
    if (equals(s.type, u"xhttp"))
        s.xhttpParams = XhttpParams{std::move(mode), std::move(path), std::move(host)};
    else if (equals(s.type, u"ws"))
        s.wsParams = WsParams{path ? std::move(path) : QStringLiteral("/"), host ? std::move(host) : s.sni};
    s.staticLink = std::move(staticLink);
    return true;
}

} // namespace

VlessParser::LinkTransport VlessParser::transportParams(QStringView link)
{
    LinkTransport out;
    link = trimmed(link);
    // The query runs from the first "?" to the first "#"; neither can come earlier in a link the
    // parser accepts.
    const qsizetype hash = link.indexOf(u'#');
    const QStringView beforeFragment = hash < 0 ? link : link.first(hash);
    const qsizetype question = beforeFragment.indexOf(u'?');
    if (question < 0)
        return out;
    const QStringView query = beforeFragment.sliced(question + 1);
    const auto decode = [](QStringView text) -> std::optional<QString> {
        if (!text.contains(u'%') && !text.contains(u'+'))
            return text.toString();
        return decodeEscaped(text, true);
    };
    for (qsizetype begin = 0; begin <= query.size();) {
        qsizetype end = query.indexOf(u'&', begin);
        if (end < 0)
            end = query.size();
        const QStringView element = query.sliced(begin, end - begin);
        begin = end + 1;
        const qsizetype eq = element.indexOf(u'=');
        if (element.isEmpty() || eq == 0)
            continue;
        const auto key = decode(eq < 0 ? element : element.first(eq));
        if (!key)
            continue;
        std::optional<QString> *target = *key == u"serviceName" ? &out.serviceName
                                         : *key == u"authority" ? &out.authority
                                         : *key == u"path"      ? &out.path
                                         : *key == u"host"      ? &out.host
                                                                : nullptr;
        if (target)
            *target = eq < 0 ? std::optional<QString>(QString()) : decode(element.sliced(eq + 1));
    }
    return out;
}

QString VlessParser::cutTitle(QString title)
{
    if (title.size() <= maxTitleLength)
        return title;
    qsizetype size = maxTitleLength;
    // Never half of a surrogate pair.
    if (title.at(size - 1).isHighSurrogate())
        --size;
    title.truncate(size);
    return title;
}

std::optional<VlessStatic> VlessParser::parseTrimmed(QStringView link, int tagIndex, const QString *owner)
{
    std::optional<VlessStatic> server(std::in_place);
    if (!parseLink(link, tagIndex, owner, *server))
        server.reset();
    return server;
}

QList<VlessStatic> VlessParser::parseLines(const QString &text)
{
    const QStringView all(text);
    const qsizetype n = all.size();
    // The "vless://" lines first, then each read straight into its place in a list of the right size:
    // records of this size are costly to move around as a growing list would.
    std::vector<QStringView> links;
    qsizetype linkChars = 0;

    // Line ends are "\n", "\r\n" or a lone "\r". The next position of each is searched with the
    // vectorised indexOf and kept until passed, so the whole walk stays linear.
    qsizetype nextLf = -2;
    qsizetype nextCr = -2;
    qsizetype start = 0;
    while (start < n) {
        if (nextLf != -1 && nextLf < start) {
            nextLf = all.indexOf(u'\n', start);
        }
        if (nextCr != -1 && nextCr < start) {
            nextCr = all.indexOf(u'\r', start);
        }
        qsizetype end = n;
        if (nextLf >= 0)
            end = nextLf;
        if (nextCr >= 0 && nextCr < end)
            end = nextCr;

        const QStringView line = trimmed(all.mid(start, end - start));
        if (hasScheme(line)) {
            links.push_back(line);
            linkChars += line.size();
        }
        start = end + 1;
        if (end == nextCr && end + 1 == nextLf)
            ++start;
    }

    // The servers share the body's text when it is mostly their links; a body that is mostly
    // something else is not kept alive by them, each copies its own link.
    const QString *owner = linkChars >= n / 2 ? &text : nullptr;
    QList<VlessStatic> servers(qsizetype(links.size()));
    qsizetype count = 0;
    for (std::size_t i = 0; i < links.size(); ++i) {
        // A link that gives nothing leaves its slot as it was, free for the next one.
        if (parseLink(links[i], int(i), owner, servers[count]))
            ++count;
    }
    servers.resize(count);
    // Mostly broken lines: the list does not keep room for servers that never came.
    if (servers.size() < servers.capacity() / 2)
        servers.squeeze();
    return servers;
}

QList<VlessStatic> VlessParser::parseSubscription(const QString &body)
{
    QList<VlessStatic> servers = parseLines(body);
    if (!servers.isEmpty())
        return servers;
    const auto decoded = tryBase64Decode(body);
    if (!decoded || *decoded == body)
        return {};
    return parseLines(*decoded);
}

// One pass: white space is skipped, the URL-safe digits read as their standard twins, and the text is
// decoded as if "=" had been appended up to a multiple of four, which is valid only when the last
// group then holds two or three digits and padding appears nowhere else (a 4k+1 length fails).
std::optional<QString> VlessParser::tryBase64Decode(QStringView text)
{
    const auto &table = base64Table();
    QByteArray bytes(text.size() / 4 * 3 + 3, Qt::Uninitialized);
    char *out = bytes.data();
    quint32 group = 0;
    int digits = 0;     // digits in the current group
    qsizetype pads = 0; // "=" seen; only white space and more "=" may follow
    qsizetype total = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u' ' || (u >= u'\t' && u <= u'\r') || (u >= 0x80 && (c.isSpace() || u == 0xfeff)))
            continue;
        // Anything outside both alphabets can never decode; stop early (a plain body ends here).
        if (u >= 0x80)
            return std::nullopt;
        const signed char v = table[u];
        if (v == kInvalid)
            return std::nullopt;
        ++total;
        if (v == kPad) {
            ++pads;
            continue;
        }
        if (pads)
            return std::nullopt;
        group = (group << 6) | quint32(v);
        if (++digits == 4) {
            *out++ = char(group >> 16);
            *out++ = char(group >> 8);
            *out++ = char(group);
            group = 0;
            digits = 0;
        }
    }
    if (total == 0)
        return std::nullopt;
    pads += (4 - total % 4) % 4;
    if (digits == 2 && pads == 2) {
        *out++ = char(group >> 4);
    } else if (digits == 3 && pads == 1) {
        *out++ = char(group >> 10);
        *out++ = char(group >> 2);
    } else if (digits != 0 || pads != 0) {
        return std::nullopt;
    }
    bytes.truncate(out - bytes.constData());
    return strictUtf8(bytes);
}
