// The xray configuration is written as text straight into one buffer; it must stay the very text the
// ordered_json tree gave, escaping included, for any key, not only for the realistic ones of the
// golden tests.

#include "core/utils/xray_config_builder.h"
#include "reference_xray_config_builder.h"

#include "test_support.h"

#include <climits>
#include <random>

namespace {

// One seeded engine drives the whole key, so a seed stands for a whole sequence of keys and a
// failing round comes back on the next run of the same build. Every draw moves the engine on:
// adding, removing or reordering one changes all the values drawn after it. The standard fixes the
// numbers of std::mt19937 but not those of uniform_int_distribution, so another standard library
// may give other keys.
class RandomKeys
{
public:
    explicit RandomKeys(unsigned seed)
        : rng_(seed)
    {
    }

    // The server count runs from 0 to 6, so keys without a server are covered too. overrideSni is
    // null in half of the keys, and an empty text() adds the given-but-empty case.
    VpnKey key()
    {
        VpnKey k;
        k.id = text();
        k.overrideSni = chance(2) ? QString() : text();
        const int n = pick(0, 6);
        for (int i = 0; i < n; ++i)
            k.vlessStatics.push_back(server(i));
        return k;
    }

    // Up to ten steps of one code unit each, or two when the emoji is drawn, so a string has 0 to
    // 20 UTF-16 units. Neighbouring picks may also form a pair by chance, such as 0xd800 followed
    // by 0xdc00.
    QString text()
    {
        // Code units that take every path of the escaping: plain ASCII, the short escapes, the other
        // control characters, DEL, non-ASCII (two and three bytes in UTF-8), a surrogate pair and
        // lone surrogates of both kinds.
        static const char16_t pool[] = {u'a',  u'Z',   u'0',   u'-',   u'/',   u'~',   u'%',   u' ',  u'"', u'\\',
                                        u'\b', u'\f',  u'\n',  u'\r',  u'\t',  0x00,   0x01,   0x1f,  0x7f, 0xe9,
                                        0x416, 0x2028, 0xfeff, 0xffff, 0xd800, 0xdbff, 0xdc00, 0xdfff};
        QString s;
        const int len = pick(0, 10);
        for (int i = 0; i < len; ++i) {
            if (chance(12)) {
                s += QChar(0xd83d); // an emoji: a well-formed pair
                s += QChar(0xde00);
            } else {
                s += QChar(pool[pick(0, int(std::size(pool)) - 1)]);
            }
        }
        return s;
    }

private:
    // Fills every field at random first, then in half of the calls overwrites the ones xray
    // checks.
    VlessStatic server(int i)
    {
        static const char *const titles[] = {"Germany 1", "Russia",  "Финляндия белые списки",
                                             "Gemini NL", "Торрент", "USA"};
        static const char *const securities[] = {"reality", "tls", "none", "TLS"};
        static const char *const types[] = {"tcp", "ws", "xhttp", "grpc", "WS"};
        VlessStatic s;
        s.staticLink = text();
        // The numbered form is distinct within a key; the random form may be empty or repeat
        // another tag.
        s.tag = chance(2) ? QStringLiteral("vless-out-%1").arg(i) : text();
        s.title = chance(2) ? QString::fromUtf8(titles[pick(0, 5)]) : text();
        s.address = text();
        // One port in eight is an end of the int range; the others go from -5 to 70000, past both
        // ends of the valid 0 to 65535. INT_MIN has no positive counterpart in int, which catches
        // digit writing that negates first.
        s.port = chance(8) ? (chance(2) ? INT_MIN : INT_MAX) : pick(-5, 70000);
        s.uuid = text();
        s.publicKey = opt();
        s.shortId = opt();
        s.sni = opt();
        s.security = chance(5) ? text() : QString::fromLatin1(securities[pick(0, 3)]);
        // When a list is set it may still have no entries, which is a different input from leaving
        // the field alone.
        if (chance(2)) {
            QStringList alpn;
            const int n = pick(0, 3);
            for (int a = 0; a < n; ++a)
                alpn << text();
            s.alpn = alpn;
        }
        s.fingerprint = text();
        s.flow = opt();
        s.type = chance(5) ? text() : QString::fromLatin1(types[pick(0, 4)]);
        if (chance(2))
            s.xhttpParams = XhttpParams{opt(), opt(), opt()};
        if (chance(2))
            s.wsParams = WsParams{opt(), opt()};
        if (chance(3))
            s.fragmentParams = FragmentParams{opt(), opt(), opt()};
        if (chance(3))
            s.muxConcurrency = chance(4) ? INT_MIN : pick(-100, 100);
        if (chance(3))
            s.ping = pick(0, 99999999);
        // Half of the servers are ones xray accepts (the builder leaves the others out): the text
        // fields stay random, the fields xray checks get values it takes.
        if (chance(2)) {
            // The type must be drawn from the list that fits the security: ws and httpupgrade are
            // only in the TLS one. The upper bounds given to pick() are the last indexes of these
            // arrays and have to change with them.
            const bool reality = chance(2);
            static const char *const realityTypes[] = {"tcp", "xhttp", "grpc", "raw"};
            static const char *const tlsTypes[] = {"tcp", "ws", "xhttp", "grpc", "httpupgrade"};
            static const char *const fingerprints[] = {"chrome", "Firefox", "", "randomized", "qq"};
            s.security = QString::fromLatin1(reality ? "reality" : "tls");
            s.type = QString::fromLatin1(reality ? realityTypes[pick(0, 3)] : tlsTypes[pick(0, 4)]);
            s.uuid = chance(2) ? QStringLiteral("0b6f8c1e-4d2a-4a57-9a31-1c2d3e4f5a6b") : QStringLiteral("user");
            s.publicKey = QStringLiteral("F7Zzs5evz6n6EPxLbf4h1HjcoNGD2B7ZA8So-Ok2-A0");
            s.shortId = chance(2) ? std::nullopt : std::optional<QString>(QStringLiteral("0a1b"));
            s.fingerprint = QString::fromLatin1(fingerprints[pick(0, 4)]);
            s.flow = chance(2) ? std::nullopt : std::optional<QString>(QStringLiteral("xtls-rprx-vision"));
            // Only the mode is replaced, and only where the parameters exist; the other two fields
            // keep their random text.
            if (s.xhttpParams)
                s.xhttpParams->mode = chance(2) ? std::nullopt : std::optional<QString>(QStringLiteral("auto"));
            // Draws again because the first draw may have left INT_MIN, which does not fit the 16
            // bits xray allows.
            if (s.muxConcurrency)
                s.muxConcurrency = pick(-100, 100);
            // The random values go in without percent-encoding. The pool has neither & nor #, so a
            // value cannot end its parameter early, but it does have %, so broken escapes occur.
            s.staticLink = QStringLiteral("vless://u@h:1?serviceName=") + text() + QStringLiteral("&path=") + text()
                           + QStringLiteral("&authority=") + text() + QStringLiteral("&host=") + text();
        }
        return s;
    }

    // Absent in one of three calls; otherwise possibly empty, so "not given" and "given but empty"
    // both turn up.
    std::optional<QString> opt() { return chance(3) ? std::nullopt : std::optional<QString>(text()); }
    // Both ends are included, hence the "size - 1" for array indexes; lo must not exceed hi.
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    bool chance(int oneIn) { return pick(1, oneIn) == 1; }

    std::mt19937 rng_;
};

TEST(XrayConfigWriter, SameTextAsTheDocumentTreeForRandomKeys)
{
    RandomKeys random(20261215);
    for (int round = 0; round < 1000; ++round) {
        const VpnKey key = random.key();
        // Rounds 0, 4, 8 and so on take a random probe address, which is also drawn from the
        // shared engine.
        const QString probe = round % 4 ? QStringLiteral("http://p.test/generate_204") : random.text();
        // Round 5 gives ports 13005 and 13006. Multiples of 7 and of 11 put in the int limits
        // instead, and both meet at round 0, 77 and so on.
        const int apiPort = round % 7 == 0 ? INT_MIN : 13000 + round;
        const int socksPort = round % 11 == 0 ? INT_MAX : 13001 + round;
        const QString written = XrayConfigBuilder::build(apiPort, socksPort, key, probe);
        const QString expected = reference::buildXrayConfig(apiPort, socksPort, key, probe);
        if (written != expected) {
            // Stops at the first unequal character, or at the end of the shorter text when one is
            // the beginning of the other.
            qsizetype at = 0;
            while (at < written.size() && at < expected.size() && written[at] == expected[at])
                ++at;
            // mid() cuts a negative start off the length, so a difference at 10 shows the first 70
            // characters. FAIL() leaves the test, so only the first differing round is reported.
            FAIL() << "round " << round << ", first difference at " << at
                   << ":\n  written:  " << written.mid(at - 40, 100).toStdString()
                   << "\n  expected: " << expected.mid(at - 40, 100).toStdString();
        }
    }
}

// The cases the escaping has to get right, each on its own so a failure names it.
TEST(XrayConfigWriter, EscapesKeyTextLikeTheDocumentTree)
{
    // In the last case the low surrogate stands before the high one and the final high one ends
    // the text, so no two of them form a pair.
    const std::vector<std::pair<const char *, QString>> cases = {
        {"quote and backslash", QStringLiteral("a\"b\\c")},
        {"short escapes", QStringLiteral("\b\f\n\r\t")},
        {"other control characters", QString(QChar(0)) + QChar(1) + QChar(0x1f)},
        {"DEL and non-ASCII pass through", QString(QChar(0x7f)) + QStringLiteral("Жé/") + QChar(0x2028)},
        {"surrogate pair", QString(QChar(0xd83d)) + QChar(0xde00)},
        {"lone surrogates", QString(QChar(0xdc00)) + QChar(0xd800) + QChar(u'x') + QChar(0xd800)},
    };
    // The text is used both as key id and as probe address, so one case checks two places of the
    // output.
    for (const auto &[what, text] : cases) {
        VpnKey key;
        key.id = text;
        EXPECT_EQ(XrayConfigBuilder::build(1, 2, key, text), reference::buildXrayConfig(1, 2, key, text)) << what;
    }
}

} // namespace
