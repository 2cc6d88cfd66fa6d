#include "core/utils/vless_parser.h"

#include <QByteArray>
#include <QHostAddress>
#include <QStringDecoder>

#include <array>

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

// Strict UTF-8: a malformed sequence is an error, not a replacement character.
std::optional<QString> strictUtf8(const QByteArray &bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString out = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return out;
}

// Percent-decoding as UTF-8. In form mode "+" is a blank and a "%" that starts no valid escape stays
// as written; otherwise such a "%" is an error. Malformed UTF-8 is always an error.
std::optional<QString> percentDecode(QStringView text, bool form) {
    bool plain = true;
    for (QChar c : text) {
        if (c == u'%' || (form && c == u'+')) {
            plain = false;
            break;
        }
    }
    if (plain)
        return text.toString();

    QByteArray bytes;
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
            bytes.append(text.mid(i, j - i).toUtf8());
            i = j - 1;
        }
    }
    return strictUtf8(bytes);
}

// Shares the text of frequent values instead of allocating a copy for every server.
QString interned(const QString &value) {
    static const std::array<QString, 9> common = {
        QStringLiteral("tcp"),    QStringLiteral("ws"),
        QStringLiteral("xhttp"),  QStringLiteral("grpc"),
        QStringLiteral("chrome"), QStringLiteral("firefox"),
        QStringLiteral("safari"), QStringLiteral("xtls-rprx-vision"),
        QStringLiteral("/"),
    };
    for (const QString &c : common) {
        if (c == value)
            return c;
    }
    return value;
}

// The query parameters the parser reads; the last occurrence of a key wins.
enum Param { pType, pSecurity, pPbk, pSid, pSni, pFp, pFlow, pAlpn, pMux, pMode, pPath, pHost, paramCount };
constexpr std::array<QStringView, paramCount> kParamNames = {
    u"type", u"security", u"pbk", u"sid", u"sni", u"fp", u"flow", u"alpn", u"mux", u"mode", u"path", u"host"};

int paramIndex(QStringView key) {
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
bool readQuery(QStringView query, Params &out) {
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
        out.values[i] = interned(*value);
    }
    return true;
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
            out.push_back(item.toString());
    }
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

bool isBase64Char(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' ||
           c == u'/' || c == u'=' || c == u'-' || c == u'_';
}

} // namespace

std::optional<VlessStatic> VlessParser::parseUrl(const QString &link, int tagIndex) {
    const QStringView trimmed = QStringView(link).trimmed();
    if (trimmed.size() == link.size())
        return parseTrimmed(trimmed, tagIndex, &link);
    return parseTrimmed(trimmed, tagIndex, nullptr);
}

std::optional<VlessStatic> VlessParser::parseTrimmed(QStringView link, int tagIndex, const QString *owner) {
    if (!link.startsWith(kScheme))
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

    // Port: decimal digits only; none, 0 and anything beyond the TCP range give nothing.
    if (portText.isEmpty() || portText.size() > 5)
        return std::nullopt;
    int port = 0;
    for (QChar c : portText) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        port = port * 10 + (c.unicode() - u'0');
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
        s.title = decoded ? std::move(*decoded) : fragment.toString();
    } else {
        s.title = s.address;
    }

    if (params[pType])
        s.type = *params[pType];
    const auto &security = params[pSecurity];
    s.security = security && security->compare(u"tls", Qt::CaseInsensitive) == 0 ? QStringLiteral("tls")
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
        s.wsParams = WsParams{params[pPath] ? params[pPath] : QStringLiteral("/"),
                              params[pHost] ? params[pHost] : params[pSni]};
    return s;
}

QList<VlessStatic> VlessParser::parseLines(const QString &text) {
    QList<VlessStatic> servers;
    const QStringView all(text);
    const qsizetype n = all.size();
    int index = 0;
    qsizetype start = 0;
    while (start < n) {
        qsizetype end = start;
        while (end < n && all[end] != u'\n' && all[end] != u'\r')
            ++end;
        const QStringView line = all.mid(start, end - start).trimmed();
        if (line.startsWith(kScheme)) {
            if (auto s = parseTrimmed(line, index, nullptr))
                servers.push_back(std::move(*s));
            ++index;
        }
        start = end + 1;
        if (end + 1 < n && all[end] == u'\r' && all[end + 1] == u'\n')
            ++start;
    }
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

std::optional<QString> VlessParser::tryBase64Decode(QStringView text) {
    QByteArray ascii;
    ascii.reserve(text.size() + 3);
    for (QChar c : text) {
        if (c.isSpace())
            continue;
        const char16_t u = c.unicode();
        // Anything outside both alphabets can never decode; stop early (a plain body ends here).
        if (!isBase64Char(u))
            return std::nullopt;
        ascii.append(u == u'-' ? '+' : u == u'_' ? '/' : char(u));
    }
    if (ascii.isEmpty())
        return std::nullopt;
    while (ascii.size() % 4 != 0)
        ascii.append('=');
    const auto result = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return std::nullopt;
    return strictUtf8(result.decoded);
}
