#include "reference_vless_parser.h"

#include "core/utils/vless_parser.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QStringDecoder>
#include <QVarLengthArray>

#include <algorithm>
#include <array>

namespace reference {

namespace {

constexpr QStringView kScheme = u"vless://";

bool isHexDigit(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

int hexValue(char16_t c)
{
    if (c <= u'9')
        return c - u'0';
    if (c <= u'F')
        return c - u'A' + 10;
    return c - u'a' + 10;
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

// Shares the text of frequent values instead of allocating a copy for every server.
QString internedCopy(QStringView value)
{
    static const std::array<QString, 11> common = {
        QStringLiteral("tcp"),    QStringLiteral("ws"),
        QStringLiteral("xhttp"),  QStringLiteral("grpc"),
        QStringLiteral("chrome"), QStringLiteral("firefox"),
        QStringLiteral("safari"), QStringLiteral("reality"),
        QStringLiteral("tls"),    QStringLiteral("xtls-rprx-vision"),
        QStringLiteral("/"),
    };
    if (value.size() <= 16) {
        for (const QString &c : common) {
            if (c == value)
                return c;
        }
    }
    return value.toString();
}

// Percent-decoding as UTF-8. In form mode "+" is a blank and a "%" that starts no valid escape stays
// as written; otherwise such a "%" is an error. Malformed UTF-8 is always an error.
std::optional<QString> percentDecode(QStringView text, bool form)
{
    bool plain = true;
    for (QChar c : text) {
        if (c == u'%' || (form && c == u'+')) {
            plain = false;
            break;
        }
    }
    if (plain)
        return internedCopy(text);

    QVarLengthArray<char, 512> bytes;
    bytes.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'%') {
            if (i + 2 < n && isHexDigit(text[i + 1].unicode()) && isHexDigit(text[i + 2].unicode())) {
                bytes.append(char(hexValue(text[i + 1].unicode()) * 16 + hexValue(text[i + 2].unicode())));
                i += 2;
                continue;
            }
            if (!form)
                return std::nullopt;
            bytes.append('%');
        } else if (form && c == u'+') {
            bytes.append(' ');
        } else if (c < 0x80) {
            bytes.append(char(c));
        } else {
            // A raw non-ASCII run up to the next escape, as UTF-8.
            qsizetype j = i;
            while (j < n && text[j].unicode() >= 0x80)
                ++j;
            const QByteArray run = text.mid(i, j - i).toUtf8();
            bytes.append(run.constData(), run.size());
            i = j - 1;
        }
    }
    return strictUtf8(QByteArrayView(bytes.constData(), bytes.size()));
}

// The query parameters the parser reads; the last occurrence of a key wins.
enum Param { pType, pSecurity, pPbk, pSid, pSni, pFp, pFlow, pAlpn, pMux, pMode, pPath, pHost, paramCount };
constexpr std::array<QStringView, paramCount> kParamNames = {u"type", u"security", u"pbk", u"sid",  u"sni",  u"fp",
                                                             u"flow", u"alpn",     u"mux", u"mode", u"path", u"host"};

int paramIndex(QStringView key)
{
    for (int i = 0; i < paramCount; ++i) {
        if (kParamNames[i] == key)
            return i;
    }
    return -1;
}

struct Params {
    std::array<std::optional<QString>, paramCount> values;
    const std::optional<QString> &operator[](Param p) const { return values[p]; }
};

// application/x-www-form-urlencoded; false when an escape decodes to malformed UTF-8.
bool readQuery(QStringView query, Params &out)
{
    std::array<std::optional<QStringView>, paramCount> raw;
    qsizetype pos = 0;
    while (pos <= query.size()) {
        qsizetype amp = query.indexOf(u'&', pos);
        if (amp < 0)
            amp = query.size();
        const QStringView element = query.mid(pos, amp - pos);
        pos = amp + 1;
        if (element.isEmpty())
            continue;
        const qsizetype eq = element.indexOf(u'=');
        if (eq == 0)
            continue;
        const QStringView rawKey = eq < 0 ? element : element.left(eq);
        const QStringView rawValue = eq < 0 ? QStringView() : element.mid(eq + 1);
        int index;
        if (rawKey.contains(u'%') || rawKey.contains(u'+')) {
            const auto key = percentDecode(rawKey, true);
            if (!key)
                return false;
            index = paramIndex(*key);
        } else {
            index = paramIndex(rawKey);
        }
        if (index >= 0)
            raw[index] = rawValue;
    }
    for (int i = 0; i < paramCount; ++i) {
        if (!raw[i])
            continue;
        auto value = percentDecode(*raw[i], true);
        if (!value)
            return false;
        out.values[i] = std::move(*value);
    }
    return true;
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
    for (QStringView item : QStringView(*value).split(u',')) {
        item = item.trimmed();
        if (!item.isEmpty())
            out.push_back(item.toString());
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

std::optional<VlessStatic> parseTrimmed(QStringView link, int tagIndex, const QString *owner);

QString cutTitle(QString title)
{
    if (title.size() > VlessParser::maxTitleLength)
        title.truncate(VlessParser::maxTitleLength
                       - (title.at(VlessParser::maxTitleLength - 1).isHighSurrogate() ? 1 : 0));
    return title;
}
QList<VlessStatic> parseLines(const QString &text);
std::optional<QString> tryBase64Decode(QStringView text);

std::optional<VlessStatic> parseUrl(const QString &link, int tagIndex)
{
    const QStringView view = trimmed(link);
    if (view.size() == link.size())
        return parseTrimmed(view, tagIndex, &link);
    return parseTrimmed(view, tagIndex, nullptr);
}

std::optional<VlessStatic> parseTrimmed(QStringView link, int tagIndex, const QString *owner)
{
    if (!link.startsWith(kScheme) || link.size() > VlessParser::maxLinkLength)
        return std::nullopt;
    const QStringView rest = link.mid(kScheme.size());

    // Fragment first: "?" and "/" after "#" belong to it.
    const qsizetype hash = rest.indexOf(u'#');
    const QStringView beforeFragment = hash < 0 ? rest : rest.left(hash);
    const QStringView fragment = hash < 0 ? QStringView() : rest.mid(hash + 1);
    const qsizetype question = beforeFragment.indexOf(u'?');
    const QStringView query = question < 0 ? QStringView() : beforeFragment.mid(question + 1);
    const QStringView hierPart = question < 0 ? beforeFragment : beforeFragment.left(question);
    const qsizetype slash = hierPart.indexOf(u'/');
    const QStringView authority = slash < 0 ? hierPart : hierPart.left(slash);

    const qsizetype at = authority.lastIndexOf(u'@');
    if (at <= 0)
        return std::nullopt;
    const QStringView userInfo = authority.left(at);
    const QStringView hostPort = authority.mid(at + 1);
    for (QChar c : userInfo) {
        if (c.category() == QChar::Other_Control)
            return std::nullopt;
    }

    QStringView hostText;
    QStringView portText;
    bool ipv6 = false;
    if (hostPort.startsWith(u'[')) {
        const qsizetype close = hostPort.indexOf(u']');
        if (close < 0)
            return std::nullopt;
        hostText = hostPort.mid(1, close - 1);
        const QStringView after = hostPort.mid(close + 1);
        if (!after.isEmpty() && !after.startsWith(u':'))
            return std::nullopt;
        portText = after.isEmpty() ? QStringView() : after.mid(1);
        ipv6 = true;
    } else {
        const qsizetype colon = hostPort.indexOf(u':');
        hostText = colon < 0 ? hostPort : hostPort.left(colon);
        portText = colon < 0 ? QStringView() : hostPort.mid(colon + 1);
    }
    if (hostText.isEmpty())
        return std::nullopt;
    for (QChar c : hostText) {
        if (c == u'[' || c == u']' || c.isSpace() || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return std::nullopt;
    }
    if (ipv6 && QHostAddress(hostText.toString()).protocol() != QAbstractSocket::IPv6Protocol)
        return std::nullopt;

    // Port: decimal digits only (leading zeros allowed); none, 0 and anything beyond the TCP range
    // give nothing.
    if (portText.isEmpty())
        return std::nullopt;
    int port = 0;
    for (QChar c : portText) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        port = std::min(port * 10 + (c.unicode() - u'0'), 65536);
    }
    if (port == 0 || port > 65535)
        return std::nullopt;

    Params params;
    if (!query.isEmpty() && !readQuery(query, params))
        return std::nullopt;

    VlessStatic s;
    s.staticLink = owner ? *owner : link.toString();
    s.tag = QStringLiteral("vless-out-") + QString::number(tagIndex);
    s.address = hostText.toString().toLower();
    s.port = port;
    s.uuid = userInfo.toString();

    if (!fragment.isEmpty()) {
        auto decoded = percentDecode(fragment, false);
        s.title = cutTitle(decoded ? std::move(*decoded) : fragment.toString());
    } else {
        s.title = cutTitle(s.address);
    }

    if (params[pType])
        s.type = *params[pType];
    const auto &security = params[pSecurity];
    s.security = security && security->size() == 3 && security->toLower() == u"tls" ? QStringLiteral("tls")
                                                                                    : QStringLiteral("reality");
    s.publicKey = params[pPbk];
    s.shortId = params[pSid];
    s.sni = params[pSni];
    if (params[pFp])
        s.fingerprint = *params[pFp];
    s.flow = params[pFlow];
    s.alpn = readAlpn(params[pAlpn]);
    if (params[pMux])
        s.muxConcurrency = readInt(*params[pMux]);
    if (s.type == u"xhttp")
        s.xhttpParams = XhttpParams{params[pMode], params[pPath], params[pHost]};
    if (s.type == u"ws")
        s.wsParams =
            WsParams{params[pPath] ? params[pPath] : QStringLiteral("/"), params[pHost] ? params[pHost] : params[pSni]};
    return s;
}

QList<VlessStatic> parseLines(const QString &text)
{
    const QStringView all(text);
    const qsizetype n = all.size();
    QList<VlessStatic> servers;

    // Line ends are "\n", "\r\n" or a lone "\r". The next position of each is searched with the
    // vectorised indexOf and kept until passed, so the whole walk stays linear.
    qsizetype nextLf = -2;
    qsizetype nextCr = -2;
    int index = 0;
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
            if (auto s = parseTrimmed(line, index, nullptr))
                servers.push_back(std::move(*s));
            ++index;
        }
        start = end + 1;
        if (end == nextCr && end + 1 == nextLf)
            ++start;
    }
    return servers;
}

QList<VlessStatic> parseSubscription(const QString &body)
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
std::optional<QString> tryBase64Decode(QStringView text)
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

} // namespace reference
