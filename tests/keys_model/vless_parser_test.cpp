#include "core/utils/vless_parser.h"

#include "test_support.h"

#include <QStringDecoder>

#include <cstring>
#include <functional>

namespace {

const QString kUuid = QStringLiteral("0b9a7c2e-1111-4222-8333-944455556666");

QString link(const char *rest)
{
    return QStringLiteral("vless://") + kUuid + QLatin1Char('@') + QString::fromUtf8(rest);
}

VlessStatic mustParse(const QString &l, int tag = 0)
{
    const auto s = VlessParser::parseUrl(l, tag);
    EXPECT_TRUE(s.has_value()) << l.toStdString();
    return s.value_or(VlessStatic{});
}

QStringList tagsOf(const QList<VlessStatic> &servers)
{
    QStringList out;
    for (const auto &s : servers)
        out << s.tag;
    return out;
}

TEST(VlessParserUrl, RealityLinkGivesEveryField)
{
    const QString l = link("DE1.Example.com:8443?type=tcp&security=reality&pbk=AbCd-_x&sid=ab12&sni=www.example.org"
                           "&fp=firefox&flow=xtls-rprx-vision&alpn=h2,http%2F1.1&mux=8"
                           "#%F0%9F%87%A9%F0%9F%87%AA%20Germany%201");
    const VlessStatic s = mustParse(QStringLiteral("  \t") + l + QStringLiteral(" \n"), 5);
    EXPECT_EQ(s.staticLink, l); // trimmed
    EXPECT_EQ(s.tag, QStringLiteral("vless-out-5"));
    EXPECT_EQ(s.title, QStringLiteral("🇩🇪 Germany 1"));
    EXPECT_EQ(s.address, QStringLiteral("de1.example.com"));
    EXPECT_EQ(s.port, 8443);
    EXPECT_EQ(s.uuid, kUuid);
    EXPECT_EQ(s.publicKey, QStringLiteral("AbCd-_x"));
    EXPECT_EQ(s.shortId, QStringLiteral("ab12"));
    EXPECT_EQ(s.sni, QStringLiteral("www.example.org"));
    EXPECT_EQ(s.security, QStringLiteral("reality"));
    EXPECT_EQ(s.alpn, (QStringList{QStringLiteral("h2"), QStringLiteral("http/1.1")}));
    EXPECT_EQ(s.fingerprint, QStringLiteral("firefox"));
    EXPECT_EQ(s.flow, QStringLiteral("xtls-rprx-vision"));
    EXPECT_EQ(s.type, QStringLiteral("tcp"));
    EXPECT_EQ(s.muxConcurrency, 8);
    EXPECT_FALSE(s.xhttpParams || s.wsParams || s.fragmentParams || s.ping);
}

// The fields share the text of the server's own link; each must still behave as a string of its own.
TEST(VlessParserUrl, FieldsAreIndependentOfEachOtherAndOfTheInput)
{
    std::optional<VlessStatic> parsed;
    QList<VlessStatic> fromBody;
    {
        QString text = link("h.example.com:443?type=xhttp&security=reality&pbk=PK&sid=ab&sni=s.example.org"
                            "&mode=auto&path=/xh&host=cdn.example.org&alpn=h2,h3#Plain%20Title");
        parsed = VlessParser::parseUrl(text, 1);
        fromBody = VlessParser::parseSubscription(QStringLiteral("# list\n") + text + QStringLiteral("\n"));
        text.fill(u'x'); // the caller's text changes, then goes
    }
    ASSERT_TRUE(parsed && fromBody.size() == 1);
    for (VlessStatic s : {*parsed, fromBody[0]}) {
        const VlessStatic original = s;
        EXPECT_EQ(s.uuid, kUuid);
        EXPECT_EQ(s.address, QStringLiteral("h.example.com"));
        EXPECT_EQ(s.xhttpParams,
                  (XhttpParams{QStringLiteral("auto"), QStringLiteral("/xh"), QStringLiteral("cdn.example.org")}));
        // Writing into one field, in place and by appending, leaves the link and every other field.
        s.uuid.data()[0] = u'Z';
        s.address.append(QStringLiteral(".evil"));
        (*s.alpn)[0].replace(0, 1, QStringLiteral("H"));
        s.sni->chop(4);
        s.staticLink.data()[9] = u'#';
        EXPECT_EQ(s.uuid, QStringLiteral("Z") + kUuid.mid(1));
        EXPECT_EQ(s.address, QStringLiteral("h.example.com.evil"));
        EXPECT_EQ(s.alpn, (QStringList{QStringLiteral("H2"), QStringLiteral("h3")}));
        EXPECT_EQ(s.sni, QStringLiteral("s.example"));
        EXPECT_EQ(s.publicKey, QStringLiteral("PK"));
        EXPECT_EQ(s.title, QStringLiteral("Plain Title"));
        EXPECT_EQ(original.staticLink.mid(9, 1), kUuid.mid(1, 1));
        EXPECT_EQ(original, VlessParser::parseUrl(original.staticLink)->copyWith({.tag = original.tag}));
        // Every field has the text it had, and the server goes through its stored form unchanged.
        EXPECT_EQ(VlessStatic::fromJson(original.toJson()).value(), original);
    }
    EXPECT_EQ(parsed->staticLink, fromBody[0].staticLink);
}

TEST(VlessParserUrl, LinksThatGiveNothing)
{
    const QString cases[] = {
        QString(),
        QStringLiteral("   "),
        QStringLiteral("VLESS://") + kUuid + QStringLiteral("@h.com:443"), // scheme is case-sensitive
        QStringLiteral("vmess://") + kUuid + QStringLiteral("@h.com:443"),
        QStringLiteral("vless:/") + kUuid + QStringLiteral("@h.com:443"),
        link("h.com"),       // no port
        link("h.com:"),      // empty port
        link("h.com:0"),     // port 0
        link("h.com:65536"), // beyond the TCP range
        link("h.com:44a3"),  // not a number
        link("h.com:-1"),
        link(":443"),     // no host
        link("[::1:443"), // unclosed IPv6 literal
        link("[not-ipv6]:443"),
        link("[::1]x:443"),
        link("h[1].com:443"),
        link("h .com:443"),
        QStringLiteral("vless://@h.com:443"), // no user id
        QStringLiteral("vless://h.com:443"),
        QStringLiteral("vless:// link in text ") + link("h.com:443"),
        link("h.com:443?sni=%FF"), // an escape that is not UTF-8
    };
    for (const QString &l : cases)
        EXPECT_FALSE(VlessParser::parseUrl(l).has_value()) << l.toStdString();
}

TEST(VlessParserUrl, HostPortAndTitle)
{
    struct Case {
        const char *rest;
        const char *address;
        int port;
        const char *title;
    };
    const Case cases[] = {
        {"h.com:443", "h.com", 443, "h.com"},               // no fragment: the host
        {"H.COM:443#", "h.com", 443, "h.com"},              // empty fragment
        {"[2001:DB8::1]:443#v6", "2001:db8::1", 443, "v6"}, // IPv6 without brackets
        {"[2001:db8::1]:443", "2001:db8::1", 443, "2001:db8::1"},
        {"10.0.0.1:65535/some/path?type=tcp#x", "10.0.0.1", 65535, "x"},
        {"h.com:0000000443", "h.com", 443, "h.com"}, // leading zeros
        {"h.com:443#%D0%93%D0%B5%D1%80%D0%BC%D0%B0%D0%BD%D0%B8%D1%8F", "h.com", 443, "Германия"},
        {"h.com:443#Germany+1", "h.com", 443, "Germany+1"}, // "+" stays in a fragment
        {"h.com:443#50%off", "h.com", 443, "50%off"},       // broken escape: as written
        {"h.com:443#%D0%9", "h.com", 443, "%D0%9"},
        {"h.com:443#%D0", "h.com", 443, "%D0"},           // not UTF-8: as written
        {"h.com:443#Россия 1", "h.com", 443, "Россия 1"}, // raw text
        {"h.com:443#a?b#c", "h.com", 443, "a?b#c"},       // everything after the first #
        {"h.com:443?x=1#%F0%9F%9A%80 fast", "h.com", 443, "🚀 fast"},
    };
    for (const Case &c : cases) {
        const VlessStatic s = mustParse(link(c.rest));
        EXPECT_EQ(s.address, QString::fromUtf8(c.address)) << c.rest;
        EXPECT_EQ(s.port, c.port) << c.rest;
        EXPECT_EQ(s.title, QString::fromUtf8(c.title)) << c.rest;
        EXPECT_EQ(s.uuid, kUuid);
    }
}

// Links are bounded: a long one gives nothing (in a body too), a long title is cut to what the lists
// can show, and an id with a control character is refused while any other text stays an id.
TEST(VlessParserUrl, LinksAndTitlesAreBounded)
{
    const QString atBound = link("h.com:443#") + QString(VlessParser::maxLinkLength, QLatin1Char('t'));
    const QString longLink = atBound.left(VlessParser::maxLinkLength);
    EXPECT_TRUE(VlessParser::parseUrl(longLink).has_value());
    EXPECT_TRUE(VlessParser::parseUrl(QStringLiteral("  ") + longLink + QStringLiteral("\n")).has_value())
        << "blanks around a link do not count";
    const QString tooLong = longLink + QLatin1Char('t');
    EXPECT_FALSE(VlessParser::parseUrl(tooLong).has_value());
    const QString fiveMegabytes = link("h.com:443#") + QString(5'000'000, QLatin1Char('x'));
    EXPECT_FALSE(VlessParser::parseUrl(fiveMegabytes).has_value());
    const QList<VlessStatic> body = VlessParser::parseSubscription(tooLong + QLatin1Char('\n') + link("ok.com:443#ok"));
    ASSERT_EQ(body.size(), 1);
    EXPECT_EQ(body.first().title, QStringLiteral("ok"));
    EXPECT_EQ(body.first().tag, QStringLiteral("vless-out-1"));

    struct TitleCase {
        QString fragment;
        QString title;
    };
    const QString rocket = QStringLiteral("🚀");
    const QString pad(VlessParser::maxTitleLength - 1, QLatin1Char('a'));
    const TitleCase titles[] = {
        {QString(VlessParser::maxTitleLength, QLatin1Char('a')),
         QString(VlessParser::maxTitleLength, QLatin1Char('a'))},
        {QString(5000, QLatin1Char('b')), QString(VlessParser::maxTitleLength, QLatin1Char('b'))},
        {QString(200, QChar(0x0416)), QString(VlessParser::maxTitleLength, QChar(0x0416))},
        // A pair that would be split by the cut goes whole.
        {pad + rocket + QStringLiteral("tail"), pad},
        {pad.left(VlessParser::maxTitleLength - 2) + rocket + QStringLiteral("tail"),
         pad.left(VlessParser::maxTitleLength - 2) + rocket},
    };
    for (const TitleCase &c : titles) {
        const VlessStatic s = mustParse(link("h.com:443#") + c.fragment);
        EXPECT_EQ(s.title, c.title) << c.fragment.size();
    }
    const QString longHost = QString(300, QLatin1Char('h')) + QStringLiteral(".com");
    EXPECT_EQ(mustParse(link("") + longHost + QStringLiteral(":443")).title.size(), VlessParser::maxTitleLength);

    struct IdCase {
        QString id;
        bool accepted;
    };
    const IdCase ids[] = {
        {kUuid.left(8) + QChar(0) + kUuid.mid(8), false},
        {kUuid + QChar(0x1f), false},
        {QChar(0x7f) + kUuid, false},
        {kUuid + QChar(0x85), false}, // a C1 control
        {QStringLiteral("not-a-uuid"), true},
        {QStringLiteral("ключ пользователя"), true},
        {QStringLiteral("%00"), true}, // the id is not unescaped: these are three characters
    };
    for (const IdCase &c : ids) {
        const QString l = QStringLiteral("vless://") + c.id + QStringLiteral("@h.com:443#t");
        EXPECT_EQ(VlessParser::parseUrl(l).has_value(), c.accepted) << c.id.toStdString();
    }
}

// Escapes are decoded as strict UTF-8 by hand; the platform's strict decoder is the judge. Every lead
// byte with continuation bytes around the edges of each range: overlong forms, surrogates, the last
// code point, cut sequences, noncharacters. A title that does not decode stays as written.
TEST(VlessParserUrl, EscapedTitlesDecodeLikeTheStrictUtf8Decoder)
{
    const auto expectTitle = [](const QByteArray &bytes, const QString &literalTail = {}) {
        QString fragment = QStringLiteral("t");
        for (const char b : bytes)
            fragment += QStringLiteral("%%1").arg(uchar(b), 2, 16, QLatin1Char('0'));
        fragment += literalTail;
        QStringDecoder decoder(QStringDecoder::Utf8,
                               QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        const QString decoded = decoder.decode(QByteArray("t") + bytes + literalTail.toUtf8());
        const QString expected = decoder.hasError() ? fragment : decoded;
        const auto s = VlessParser::parseUrl(link("h.com:443#") + fragment);
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ(s->title, expected) << fragment.toStdString();
    };
    const auto bytes = [](std::initializer_list<int> values) {
        QByteArray out;
        for (const int v : values)
            out.append(char(v));
        return out;
    };
    const uchar edges[] = {0x00, 0x41, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0, 0xff};
    for (int lead = 0; lead <= 0xff; ++lead) {
        expectTitle(bytes({lead}));
        for (const uchar b1 : edges) {
            expectTitle(bytes({lead, b1}));
            if (lead < 0xe0)
                continue;
            for (const uchar b2 : edges) {
                expectTitle(bytes({lead, b1, b2}));
                if (lead >= 0xf0) {
                    for (const int b3 : {0x41, 0x80, 0xbf, 0xc0})
                        expectTitle(bytes({lead, b1, b2, b3}));
                }
            }
        }
    }
    // Literal text after escapes: complete sequences are fine, a cut one is not.
    expectTitle(QByteArray("\xd0\x96"), QStringLiteral("Ж🚀"));
    expectTitle(QByteArray("\xd0"), QStringLiteral("Ж"));
    expectTitle(QByteArray("\xef\xbb\xbf"), QStringLiteral("x"));
    // A lone surrogate beside an escape reads as "?", as the UTF-8 form of the text has it.
    expectTitle(QByteArray("A"), QString(QChar(0xd800)) + QChar(u'b'));
    const auto s = VlessParser::parseUrl(link("h.com:443#") + QChar(0xdc00) + QStringLiteral("%41"));
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->title, QStringLiteral("?A"));
}

TEST(VlessParserUrl, QueryParameters)
{
    struct Case {
        const char *query;
        std::function<void(const VlessStatic &)> check;
    };
    const std::vector<Case> cases = {
        {"",
         [](const VlessStatic &s) {
             EXPECT_EQ(s.type, QStringLiteral("tcp"));
             EXPECT_EQ(s.security, QStringLiteral("reality"));
             EXPECT_EQ(s.fingerprint, QStringLiteral("chrome"));
             EXPECT_FALSE(s.publicKey || s.shortId || s.sni || s.flow || s.alpn || s.muxConcurrency);
         }},
        {"security=TLS", [](const VlessStatic &s) { EXPECT_EQ(s.security, QStringLiteral("tls")); }},
        {"security=none", [](const VlessStatic &s) { EXPECT_EQ(s.security, QStringLiteral("reality")); }},
        // Lower-casing, not case folding: the long s folds to "s" but is not "s" in lower case.
        {"security=tl%C5%BF", [](const VlessStatic &s) { EXPECT_EQ(s.security, QStringLiteral("reality")); }},
        {"security=T%4Cs", [](const VlessStatic &s) { EXPECT_EQ(s.security, QStringLiteral("tls")); }},
        {"type=GRPC", [](const VlessStatic &s) { EXPECT_EQ(s.type, QStringLiteral("GRPC")); }},
        {"sni=a&sni=b", [](const VlessStatic &s) { EXPECT_EQ(s.sni, QStringLiteral("b")); }}, // later wins
        {"sni", [](const VlessStatic &s) { EXPECT_EQ(s.sni, QString()); }},                   // no "=": empty
        {"sni=&fp=",
         [](const VlessStatic &s) {
             EXPECT_EQ(s.sni, QString());
             EXPECT_EQ(s.fingerprint, QString());
         }},
        {"sid=a+b%20c%2B", [](const VlessStatic &s) { EXPECT_EQ(s.shortId, QStringLiteral("a b c+")); }},
        {"s%6Ei=enc.example", [](const VlessStatic &s) { EXPECT_EQ(s.sni, QStringLiteral("enc.example")); }},
        {"pbk=%D0%BA%D0%BB%D1%8E%D1%87", [](const VlessStatic &s) { EXPECT_EQ(s.publicKey, QStringLiteral("ключ")); }},
        {"pbk=100%", [](const VlessStatic &s) { EXPECT_EQ(s.publicKey, QStringLiteral("100%")); }},
        {"&&=x&flow=xtls-rprx-vision&",
         [](const VlessStatic &s) { EXPECT_EQ(s.flow, QStringLiteral("xtls-rprx-vision")); }},
        {"alpn=h2,,http/1.1",
         [](const VlessStatic &s) {
             EXPECT_EQ(s.alpn, (QStringList{QStringLiteral("h2"), QStringLiteral("http/1.1")}));
         }},
        {"alpn=%20h2%20,%20", [](const VlessStatic &s) { EXPECT_EQ(s.alpn, QStringList{QStringLiteral("h2")}); }},
        {"alpn=", [](const VlessStatic &s) { EXPECT_FALSE(s.alpn.has_value()); }},
        {"alpn=,%20,", [](const VlessStatic &s) { EXPECT_FALSE(s.alpn.has_value()); }},
        {"mux=8", [](const VlessStatic &s) { EXPECT_EQ(s.muxConcurrency, 8); }},
        {"mux=-1", [](const VlessStatic &s) { EXPECT_EQ(s.muxConcurrency, -1); }},
        {"mux=eight", [](const VlessStatic &s) { EXPECT_FALSE(s.muxConcurrency.has_value()); }},
        {"mux=8.5", [](const VlessStatic &s) { EXPECT_FALSE(s.muxConcurrency.has_value()); }},
        {"mux=99999999999", [](const VlessStatic &s) { EXPECT_FALSE(s.muxConcurrency.has_value()); }},
        {"type=ws",
         [](const VlessStatic &s) {
             ASSERT_TRUE(s.wsParams.has_value());
             EXPECT_EQ(*s.wsParams, (WsParams{QStringLiteral("/"), std::nullopt}));
             EXPECT_FALSE(s.xhttpParams.has_value());
         }},
        {"type=ws&sni=front.example&path=%2Fws%3Fed%3D2048",
         [](const VlessStatic &s) {
             EXPECT_EQ(*s.wsParams, (WsParams{QStringLiteral("/ws?ed=2048"), QStringLiteral("front.example")}));
         }},
        {"type=ws&sni=front.example&host=cdn.example",
         [](const VlessStatic &s) { EXPECT_EQ(s.wsParams->host, QStringLiteral("cdn.example")); }},
        {"type=WS&path=/x", [](const VlessStatic &s) { EXPECT_FALSE(s.wsParams.has_value()); }}, // exact match
        {"type=xhttp&mode=packet-up&path=/xh&host=x.example",
         [](const VlessStatic &s) {
             ASSERT_TRUE(s.xhttpParams.has_value());
             EXPECT_EQ(*s.xhttpParams,
                       (XhttpParams{QStringLiteral("packet-up"), QStringLiteral("/xh"), QStringLiteral("x.example")}));
             EXPECT_FALSE(s.wsParams.has_value());
         }},
        {"type=xhttp", [](const VlessStatic &s) { EXPECT_EQ(*s.xhttpParams, XhttpParams{}); }},
        {"type=tcp&mode=auto&path=/p", [](const VlessStatic &s) { EXPECT_FALSE(s.xhttpParams || s.wsParams); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        c.check(mustParse(link("h.com:443?") + QString::fromUtf8(c.query) + QStringLiteral("#t")));
    }
}

// A body with a comment, a blank line, good links around two broken ones and an unrelated scheme. The
// second broken link fails only at its last parameter, after the ones that would set the next
// server's fingerprint and flow: nothing of it may show in that server.
const char *kBodyLines[] = {
    "# profile-title: Kelvo",
    "",
    "vless://uuid-a@a.example.com:443?security=reality&pbk=k1#Germany%201",
    "vless://broken-no-port@b.example.com",
    "vless://uuid-b@b.example.com:443?fp=firefox&flow=xtls-rprx-vision&sni=%FF#late",
    "  vless://uuid-c@c.example.com:443?type=ws#Finland  ",
    "vmess://ignored",
    "vless://uuid-d@d.example.com:8443?security=tls#Netherlands",
};

QString joinBody(const QString &eol)
{
    QStringList lines;
    for (const char *l : kBodyLines)
        lines << QString::fromUtf8(l);
    return lines.join(eol);
}

TEST(VlessParserSubscription, PlainBodyKeepsTagPositionsOfBrokenLines)
{
    for (const QString eol : {QStringLiteral("\n"), QStringLiteral("\r\n"), QStringLiteral("\r")}) {
        const auto servers = VlessParser::parseSubscription(joinBody(eol) + eol);
        ASSERT_EQ(servers.size(), 3) << eol.toStdString();
        EXPECT_EQ(tagsOf(servers), (QStringList{QStringLiteral("vless-out-0"), QStringLiteral("vless-out-3"),
                                                QStringLiteral("vless-out-4")}));
        EXPECT_EQ(servers[0].title, QStringLiteral("Germany 1"));
        EXPECT_EQ(servers[1].staticLink, QStringLiteral("vless://uuid-c@c.example.com:443?type=ws#Finland"));
        EXPECT_EQ(servers[2].security, QStringLiteral("tls"));
        // Each server is what parseUrl makes of its line with that index.
        EXPECT_EQ(servers[1], *VlessParser::parseUrl(servers[1].staticLink, 3));
        EXPECT_EQ(servers[1].fingerprint, QStringLiteral("chrome"));
        EXPECT_FALSE(servers[1].flow.has_value());
    }
    // A byte-order mark before the first line does not hide the first link.
    const QString body = joinBody(QStringLiteral("\n"));
    const auto plain = VlessParser::parseSubscription(body);
    EXPECT_EQ(VlessParser::parseSubscription(QChar(0xfeff) + body), plain);
    EXPECT_EQ(VlessParser::parseSubscription(
                  QString::fromLatin1(QByteArray(QByteArray("\xef\xbb\xbf") + body.toUtf8()).toBase64())),
              plain);
}

// Servers share the text of a body that is mostly their links; one that is mostly something else must
// not be kept in memory by the few servers it held.
TEST(VlessParserSubscription, BodyOfMostlyOtherTextIsNotKeptByItsServers)
{
    const QString line = link("h.example.com:443#A");
    const QString junk = QStringLiteral("# ") + QString(100000, u'x') + QStringLiteral("\n");
    const auto fromJunk = VlessParser::parseSubscription(junk + line + QStringLiteral("\n"));
    ASSERT_EQ(fromJunk.size(), 1);
    EXPECT_EQ(fromJunk[0], *VlessParser::parseUrl(line));
    EXPECT_LT(fromJunk[0].staticLink.capacity(), 4 * line.size());
    EXPECT_LT(fromJunk[0].uuid.capacity(), 4 * line.size());
}

TEST(VlessParserSubscription, Base64BodiesGiveTheSameServers)
{
    // Three trailing lengths so the last Base64 group carries two, one or no padding characters.
    for (const char *tail : {"", "\n", "\n\n"}) {
        const QString plain = joinBody(QStringLiteral("\n")) + QLatin1String(tail);
        const auto expected = VlessParser::parseSubscription(plain);
        ASSERT_EQ(expected.size(), 3);

        const QByteArray utf8 = plain.toUtf8();
        const QByteArray standard = utf8.toBase64();
        const QByteArray urlSafe = utf8.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        ASSERT_NE(urlSafe, standard);
        QByteArray wrapped; // line breaks and blanks inside, as MIME encoders write it
        for (qsizetype i = 0; i < standard.size(); i += 76)
            wrapped += standard.mid(i, 76) + "\r\n";
        const QByteArray noPadding = utf8.toBase64(QByteArray::OmitTrailingEquals);

        const std::pair<const char *, QByteArray> variants[] = {
            {"standard", standard},
            {"url-safe without padding", urlSafe},
            {"wrapped", wrapped},
            {"without padding", noPadding},
            {"surrounding blanks", "\n  " + standard + "\t\n"},
        };
        for (const auto &[name, encoded] : variants) {
            const auto servers = VlessParser::parseSubscription(QString::fromLatin1(encoded));
            EXPECT_EQ(servers, expected) << name << " with tail of " << std::strlen(tail);
        }
    }
}

TEST(VlessParserSubscription, BodiesThatGiveNoServers)
{
    const QByteArray notUtf8 = QByteArray("vless://u@h.com:443#\xff\xfe", 21).toBase64();
    const std::pair<const char *, QString> cases[] = {
        {"empty", QString()},
        {"blank lines", QStringLiteral(" \n\r\n\t")},
        {"comments and other schemes", QStringLiteral("# hi\nvmess://x\ntrojan://y@z:1\n")},
        {"only broken links", QStringLiteral("vless://a@b\nvless://@c:1\n")},
        {"Base64 of text that is not UTF-8", QString::fromLatin1(notUtf8)},
        {"Base64 with a stray character", QString::fromLatin1(QByteArray("vless://u@h.com:443").toBase64()) + u'!'},
        {"Base64 of length 4k+1", QString::fromLatin1(QByteArray("vless://u@h.com:443#abcd").toBase64() + "Q")},
        {"Base64 with padding inside", QString::fromLatin1(QByteArray("vless://u@h.com:443#A\n").toBase64() + "\n"
                                                           + QByteArray("vless://u@h.com:443#B\n").toBase64())},
        {"Base64 padding alone", QStringLiteral("====")},
        {"Base64 of plain text without links", QString::fromLatin1(QByteArray("hello world\n").toBase64())},
        {"html error page", QStringLiteral("<html><body>502 Bad Gateway</body></html>")},
    };
    for (const auto &[name, body] : cases)
        EXPECT_TRUE(VlessParser::parseSubscription(body).isEmpty()) << name;
}

TEST(VlessParserSubscription, PlainReadingWinsOverBase64)
{
    // A link line whose text also happens to be valid Base64 is taken as it stands.
    const QString body = QStringLiteral("vless://u@h.com:443#A\n");
    const auto servers = VlessParser::parseSubscription(body);
    ASSERT_EQ(servers.size(), 1);
    EXPECT_EQ(servers[0].title, QStringLiteral("A"));

    // A plain body with only broken links falls back to Base64, which here cannot decode: nothing.
    EXPECT_TRUE(VlessParser::parseSubscription(QStringLiteral("vless://abc")).isEmpty());

    // Base64 that decodes to a body whose own first link is broken keeps that gap too.
    const QByteArray inner = "vless://bad\nvless://u@h.com:443#B\n";
    const auto decoded = VlessParser::parseSubscription(QString::fromLatin1(inner.toBase64()));
    ASSERT_EQ(decoded.size(), 1);
    EXPECT_EQ(decoded[0].tag, QStringLiteral("vless-out-1"));
}

} // namespace
