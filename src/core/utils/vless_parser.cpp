#include "core/utils/vless_parser.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QStringDecoder>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <vector>

namespace {

constexpr QStringView kScheme = u"vless://";

bool isHexDigit(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

int hexValue(char16_t c) {
    if (c <= u'9')
        return c - u'0';
    if (c <= u'F')
        return c - u'A' + 10;
    return c - u'a' + 10;
}

// White space, and a byte-order mark, which some servers put before the first line.
bool isTrimmed(QChar c) {
    return c.isSpace() || c.unicode() == 0xfeff;
}

QStringView trimmed(QStringView s) {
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
std::optional<QString> strictUtf8(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString out = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return out;
}

template <std::size_t N> bool equals(QStringView text, const char16_t (&literal)[N]) {
    return text.size() == qsizetype(N - 1) &&
           std::equal(literal, literal + N - 1, reinterpret_cast<const char16_t *>(text.data()));
}

// A QString for `part`, a piece of `owner`'s text, that shares owner's buffer instead of copying it:
// a server's fields are pieces of its link, which the server keeps anyway. Such a string is an
// ordinary implicitly shared QString (writing to it detaches it), but its text is not followed by a
// '\0'. Text without a buffer of its own (literals, raw data) and empty pieces are copied.
QString sliceOf(const QString &owner, QStringView part) {
    auto *const header = const_cast<QString &>(owner).data_ptr().d_ptr();
    if (!header || part.isEmpty())
        return part.toString();
    Q_ASSERT(part.data() >= owner.constData() && part.data() + part.size() <= owner.constData() + owner.size());
    header->ref();
    return QString(QStringPrivate(header, const_cast<char16_t *>(part.utf16()), part.size()));
}

// Shares the text of frequent values instead of allocating a copy for every server; any other value
// shares the link's text.
QString internedCopy(const QString &owner, QStringView value) {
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
std::optional<QString> percentDecode(const QString &owner, QStringView text, bool form) {
    for (const QChar c : text) {
        if (c == u'%' || (form && c == u'+'))
            return decodeEscaped(text, form);
    }
    return internedCopy(owner, text);
}

// percentDecode() of a text known to hold a "%" (or, in form mode, a "+").
std::optional<QString> decodeEscaped(QStringView text, bool form) {
    const qsizetype n = text.size();
    const char16_t *const in = reinterpret_cast<const char16_t *>(text.data());
    // The decoded text is never longer than the escaped one.
    QVarLengthArray<char16_t, 256> out(n);
    char16_t *o = out.data();

    char32_t cp = 0;   // code point of the pending sequence
    char32_t least = 0; // smallest code point its length may carry
    int need = 0;       // continuation bytes still missing
    for (qsizetype i = 0; i < n; ++i) {
        char16_t c = in[i];
        if (c == u'%') {
            if (i + 2 < n && isHexDigit(in[i + 1]) && isHexDigit(in[i + 2])) {
                const unsigned b = unsigned(hexValue(in[i + 1]) * 16 + hexValue(in[i + 2]));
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

int paramIndex(QStringView key) {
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

// Characters the link scanner stops at.
enum CharClass : unsigned char {
    cEndOfAuthority = 1, // "/", "?", "#"
    cAt = 2,
    cAmpersand = 4,
    cHash = 8,
    cEquals = 16,
    cEscape = 32, // "%" and "+", which form decoding changes
};
constexpr std::array<unsigned char, 128> kCharClass = [] {
    std::array<unsigned char, 128> t{};
    t['/'] = cEndOfAuthority;
    t['?'] = cEndOfAuthority;
    t['#'] = cEndOfAuthority | cHash;
    t['@'] = cAt;
    t['&'] = cAmpersand;
    t['='] = cEquals;
    t['%'] = cEscape;
    t['+'] = cEscape;
    return t;
}();

inline unsigned char charClass(char16_t c) {
    return c < 128 ? kCharClass[c] : 0;
}

// Lower case, with short paths for the usual all-ASCII host name: one already in lower case shares
// the link's text.
QString lowerHost(const QString &owner, QStringView host) {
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
QString tagFor(int index) {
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
std::optional<int> readInt(QStringView text) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    return ok ? std::optional<int>(v) : std::nullopt;
}

std::optional<QStringList> readAlpn(const std::optional<QString> &value) {
    if (!value || value->isEmpty())
        return std::nullopt;
    QStringList out;
    for (QStringView item : QStringView(*value).split(u',')) {
        item = item.trimmed();
        if (!item.isEmpty())
            out.push_back(sliceOf(*value, item));
    }
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

// Base64 digit values over ASCII, both alphabets at once ("-" reads as "+", "_" as "/");
// kPad for "=", kInvalid for anything else.
constexpr signed char kInvalid = -1;
constexpr signed char kPad = -2;
const std::array<signed char, 128> &base64Table() {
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

std::optional<VlessStatic> VlessParser::parseUrl(const QString &link, int tagIndex) {
    const QStringView view = trimmed(link);
    if (view.size() == link.size())
        return parseTrimmed(view, tagIndex, &link);
    return parseTrimmed(view, tagIndex, nullptr);
}

namespace {

// Reads one trimmed link into `s`, a default server; false when the link gives no server. `owner`,
// when given, is the text the link is a piece of (or all of), and the server shares its characters.
bool parseLink(QStringView trimmedLink, int tagIndex, const QString *owner, VlessStatic &s) {
    if (!trimmedLink.startsWith(kScheme))
        return false;
    // The server keeps its link; every field that is a plain piece of it shares that text.
    const QString staticLink = !owner ? trimmedLink.toString()
                               : owner->size() == trimmedLink.size() ? *owner
                                                                      : sliceOf(*owner, trimmedLink);
    const QStringView link(staticLink);
    const QStringView rest = link.mid(kScheme.size());
    const qsizetype n = rest.size();
    const char16_t *const in = reinterpret_cast<const char16_t *>(rest.data());

    // One pass over the link. The authority ends at the first "/", "?" or "#"; the user info ends at
    // its last "@". A path is skipped; the query runs to the first "#", and everything after that
    // "#" is the fragment ("?" and "/" included). Query values are kept as views, the last of each
    // key winning, and only the winners are decoded.
    qsizetype i = 0;
    qsizetype at = -1;
    for (; i < n; ++i) {
        const unsigned char cls = charClass(in[i]);
        if (cls & cEndOfAuthority)
            break;
        if (cls & cAt)
            at = i;
    }
    const QStringView authority = rest.first(i);
    while (i < n && in[i] != u'?' && in[i] != u'#')
        ++i;

    struct RawValue {
        QStringView text;
        bool escaped = false;
    };
    std::array<std::optional<RawValue>, paramCount> raw;
    if (i < n && in[i] == u'?') {
        ++i;
        while (true) {
            const qsizetype begin = i;
            qsizetype eq = -1;
            bool keyEscaped = false;
            bool valueEscaped = false;
            for (; i < n; ++i) {
                const unsigned char cls = charClass(in[i]);
                if (!cls)
                    continue;
                if (cls & (cAmpersand | cHash))
                    break;
                if ((cls & cEquals) && eq < 0)
                    eq = i;
                else if (cls & cEscape)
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
                if (index >= 0)
                    raw[index] = RawValue{eq < 0 ? QStringView() : rest.sliced(eq + 1, i - eq - 1), valueEscaped};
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

    std::array<std::optional<QString>, paramCount> params;
    for (int p = 0; p < paramCount; ++p) {
        if (!raw[p])
            continue;
        if (!raw[p]->escaped) {
            // "mux" and "security" are only looked at, never kept: an unescaped value needs no copy.
            if (p != pMux && p != pSecurity)
                params[p] = internedCopy(staticLink, raw[p]->text);
            continue;
        }
        auto value = decodeEscaped(raw[p]->text, true);
        if (!value)
            return false;
        params[p] = std::move(*value);
    }
    const auto viewOf = [&](Param p) -> std::optional<QStringView> {
        if (params[p])
            return QStringView(*params[p]);
        if (raw[p])
            return raw[p]->text;
        return std::nullopt;
    };

    s.staticLink = staticLink;
    s.tag = tagFor(tagIndex);
    s.address = lowerHost(staticLink, hostText);
    s.port = port;
    s.uuid = sliceOf(staticLink, userInfo);

    if (!fragment.isEmpty()) {
        auto decoded = percentDecode(staticLink, fragment, false);
        s.title = decoded ? std::move(*decoded) : sliceOf(staticLink, fragment);
    } else {
        s.title = s.address;
    }

    if (params[pType])
        s.type = *params[pType];
    const auto security = viewOf(pSecurity);
    // "tls" in any letter case, as lower-casing reads it (no case folding: "tlſ" is not "tls").
    if (security && security->size() == 3 && ((*security)[0] == u't' || (*security)[0] == u'T') &&
        ((*security)[1] == u'l' || (*security)[1] == u'L') && ((*security)[2] == u's' || (*security)[2] == u'S'))
        s.security = QStringLiteral("tls");
    s.publicKey = std::move(params[pPbk]);
    s.shortId = std::move(params[pSid]);
    s.sni = std::move(params[pSni]);
    if (params[pFp])
        s.fingerprint = std::move(*params[pFp]);
    s.flow = std::move(params[pFlow]);
    s.alpn = readAlpn(params[pAlpn]);
    if (const auto mux = viewOf(pMux))
        s.muxConcurrency = readInt(*mux);
    if (s.type == u"xhttp")
        s.xhttpParams = XhttpParams{params[pMode], params[pPath], params[pHost]};
    if (s.type == u"ws")
        s.wsParams = WsParams{params[pPath] ? params[pPath] : QStringLiteral("/"),
                              params[pHost] ? params[pHost] : s.sni};
    return true;
}

} // namespace

std::optional<VlessStatic> VlessParser::parseTrimmed(QStringView link, int tagIndex, const QString *owner) {
    std::optional<VlessStatic> server(std::in_place);
    if (!parseLink(link, tagIndex, owner, *server))
        server.reset();
    return server;
}

QList<VlessStatic> VlessParser::parseLines(const QString &text) {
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
        if (line.startsWith(kScheme)) {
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

QList<VlessStatic> VlessParser::parseSubscription(const QString &body) {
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
std::optional<QString> VlessParser::tryBase64Decode(QStringView text) {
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
