/*
 * Pins down how keys and their servers are stored, compared, printed and interpreted. Small
 * builders at the top make one server with few fields set, one with nearly everything set, and a
 * key holding both, and the tests feed these through the JSON, copy, hash and text functions. The
 * JSON tests fix the exact written form and then what reading tolerates or refuses. The value
 * tests change one field at a time from a fully filled base. The last group checks what is worked
 * out from titles and pings, such as the preferred server, using tables of cases. The tests share
 * no mutable state and can run in any order.
 */
#include "domain/entities/vpn_key.h"

#include "test_support.h"

#include <QSet>

#include <unordered_set>

namespace {

// Parses a literal written in a test. Malformed text records a non-fatal failure showing that text
// and yields a default Json, so a typo in a literal is reported here as well as by the assertions
// that follow.
Json parseJson(const char *text)
{
    auto j = json::parse(QByteArray(text));
    EXPECT_TRUE(j.has_value()) << text;
    return j.value_or(Json());
}

// Collects member names in iteration order. The expected lists are not alphabetical, so comparing
// against them also requires a Json type that keeps insertion order instead of sorting its keys.
std::vector<std::string> keysOf(const Json &obj)
{
    std::vector<std::string> out;
    for (auto it = obj.begin(); it != obj.end(); ++it)
        out.push_back(it.key());
    return out;
}

VlessStatic server(const QString &title, std::optional<int> ping = std::nullopt, const QString &tag = {})
{
    VlessStatic s;
    s.staticLink = QStringLiteral("vless://u@h:443#") + title;
    s.tag = tag.isEmpty() ? title : tag;
    s.title = title;
    s.address = QStringLiteral("h");
    s.port = 443;
    s.uuid = QStringLiteral("u");
    s.ping = ping;
    return s;
}

// Fills the optional fields, choosing values that differ from the defaults: tls instead of
// reality, firefox instead of chrome, xhttp instead of tcp. A field lost in writing or reading
// would come back as its default and break equality, which it could not do if the default were
// used here.
VlessStatic fullServer()
{
    VlessStatic s;
    s.staticLink = QStringLiteral("vless://id@de1.example.com:443?type=xhttp#Germany 1");
    s.tag = QStringLiteral("vless-out-0");
    s.title = QStringLiteral("Germany 1");
    s.address = QStringLiteral("de1.example.com");
    s.port = 443;
    s.uuid = QStringLiteral("0b9a7c2e-1111-4222-8333-944455556666");
    s.publicKey = QStringLiteral("pbkValue");
    s.shortId = QStringLiteral("ab12");
    s.sni = QStringLiteral("www.example.org");
    s.security = QStringLiteral("tls");
    s.alpn = QStringList{QStringLiteral("h2"), QStringLiteral("http/1.1")};
    s.fingerprint = QStringLiteral("firefox");
    s.flow = QStringLiteral("xtls-rprx-vision");
    s.type = QStringLiteral("xhttp");
    s.xhttpParams = XhttpParams{QStringLiteral("auto"), QStringLiteral("/x"), QStringLiteral("cdn.example.org")};
    // Leaving the host out puts a null inside a present nested object, so the round trip covers
    // that mix too.
    s.wsParams = WsParams{QStringLiteral("/ws"), std::nullopt};
    s.fragmentParams = FragmentParams{QStringLiteral("tlshello"), QStringLiteral("100-200"), QStringLiteral("10-20")};
    s.muxConcurrency = 8;
    s.ping = 120;
    return s;
}

// Combines the full server with a sparse one. A new field of VpnKey should be given a non-default
// value here, or the round trip cannot notice that it is lost.
VpnKey fullKey()
{
    VpnKey k;
    k.id = QStringLiteral("key-1");
    k.title = QStringLiteral("Home");
    k.subscriptionLink = QStringLiteral("https://sub.example.com/s/abc");
    // The second ping is the value that the best-location cases below treat as unreachable;
    // storage has to carry it like any other number.
    k.vlessStatics = {fullServer(), server(QStringLiteral("Finland 2"), 99999999, QStringLiteral("vless-out-1"))};
    k.overrideSni = QStringLiteral("override.example.net");
    // The automatic and current choices are taken from different list entries, so mixing up the
    // two members would show.
    k.autoVlessStatic = k.vlessStatics[1];
    k.currentVlessStatic = k.vlessStatics[0];
    // The 123 milliseconds reveal a writer or reader that cuts times to whole seconds.
    k.addedAt = QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30, 123));
    k.updatedAt = QDateTime(QDate(2024, 6, 2), QTime(0, 0, 0));
    return k;
}

TEST(VpnKeyJson, RoundTripKeepsEveryFieldAndWritesAllKeysInOrder)
{
    const VpnKey key = fullKey();
    const Json j = key.toJson();
    EXPECT_EQ(keysOf(j), (std::vector<std::string>{"id", "title", "subscriptionLink", "vlessStatics", "overrideSni",
                                                   "autoVlessStatic", "currentVlessStatic", "addedAt", "updatedAt"}));
    // Entry 1 is the sparse server, so this list also shows that absent optional fields are still
    // written as members.
    EXPECT_EQ(keysOf(j["vlessStatics"][1]),
              (std::vector<std::string>{"staticLink", "tag", "title", "address", "port", "uuid", "publicKey", "shortId",
                                        "sni", "security", "alpn", "fingerprint", "flow", "type", "xhttpParams",
                                        "wsParams", "fragmentParams", "muxConcurrency", "ping"}));
    // Local time, ISO-8601 without a zone designator.
    EXPECT_EQ(j["addedAt"], "2024-05-01T10:20:30.123");
    // Milliseconds are written even when they are zero.
    EXPECT_EQ(j["updatedAt"], "2024-06-02T00:00:00.000");

    // Through text, as the store keeps it.
    const auto back = VpnKey::fromJson(*json::parse(json::dumpBytes(j)));
    // Must be fatal, because the next lines dereference the result.
    ASSERT_TRUE(back.has_value()) << back.error().message().toStdString();
    EXPECT_EQ(*back, key);
    // Writing the restored key again compares the stored forms as well, independently of which
    // fields the equality operator looks at.
    EXPECT_EQ(back->toJson(), j);
}

TEST(VpnKeyJson, StoredServerFormIsExact)
{
    // The whole text of a server with only its required fields: absent values are null, defaults written.
    const VlessStatic s = server(QStringLiteral("Plain"));
    // Comparing text instead of Json values also fixes member order, spacing and number format.
    EXPECT_EQ(json::dump(s.toJson()),
              QStringLiteral(R"({"staticLink":"vless://u@h:443#Plain","tag":"Plain","title":"Plain","address":"h",)"
                             R"("port":443,"uuid":"u","publicKey":null,"shortId":null,"sni":null,"security":"reality",)"
                             R"("alpn":null,"fingerprint":"chrome","flow":null,"type":"tcp","xhttpParams":null,)"
                             R"("wsParams":null,"fragmentParams":null,"muxConcurrency":null,"ping":null})"));
    // The plain server writes its nested parameters as null, so their own layouts are checked
    // separately.
    EXPECT_EQ(json::dump(fullServer().xhttpParams->toJson()),
              QStringLiteral(R"({"mode":"auto","path":"/x","host":"cdn.example.org"})"));
    // A parameter object with nothing set is written as an object of nulls, which is distinct from
    // the null written when the whole object is absent.
    EXPECT_EQ(json::dump(WsParams{}.toJson()), QStringLiteral(R"({"path":null,"host":null})"));
    EXPECT_EQ(json::dump(fullServer().fragmentParams->toJson()),
              QStringLiteral(R"({"packets":"tlshello","length":"100-200","interval":"10-20"})"));
}

TEST(VpnKeyJson, ReadingAppliesDefaults)
{
    // An id and a title are enough for a valid key.
    const auto key = VpnKey::fromJson(parseJson(R"({"id":"a","title":"T"})"));
    ASSERT_TRUE(key.has_value());
    EXPECT_TRUE(key->vlessStatics.isEmpty());
    // The override is a plain string, not an optional, so its absence reads as empty. Qt treats
    // null and empty strings as equal, so either passes.
    EXPECT_EQ(key->overrideSni, QString());
    EXPECT_FALSE(key->subscriptionLink.has_value());
    EXPECT_FALSE(key->addedAt.has_value());
    EXPECT_FALSE(key->bestLocation().has_value());

    // Nulls are the same as absent members; a number with a fraction is taken as an integer.
    const auto s = VlessStatic::fromJson(parseJson(
        R"({"staticLink":"l","tag":"t","title":"x","address":"a","port":443.0,"uuid":"u",
            "security":null,"fingerprint":null,"type":null,"ping":12.9})"));
    ASSERT_TRUE(s.has_value()) << s.error().message().toStdString();
    EXPECT_EQ(s->security, QStringLiteral("reality"));
    EXPECT_EQ(s->fingerprint, QStringLiteral("chrome"));
    EXPECT_EQ(s->type, QStringLiteral("tcp"));
    EXPECT_EQ(s->port, 443);
    // The fraction is cut off, not rounded: 12.9 becomes 12, where rounding would give 13.
    EXPECT_EQ(s->ping, 12);
    EXPECT_FALSE(s->xhttpParams.has_value());
    EXPECT_FALSE(s->alpn.has_value());

    // Dates without milliseconds, or written with a zone, are read too.
    const auto dated = VpnKey::fromJson(parseJson(R"({"id":"a","title":"T","addedAt":"2024-05-01T10:20:30",
                                                      "updatedAt":"2024-05-01T10:20:30.5Z"})"));
    ASSERT_TRUE(dated.has_value()) << dated.error().message().toStdString();
    // Text without a zone is taken as local time, matching how dates are written.
    EXPECT_EQ(*dated->addedAt, QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30)));
    // The fraction .5 means 500 milliseconds, and the Z makes the time UTC. QDateTime compares
    // instants, so the check holds whichever time zone the test machine uses.
    EXPECT_EQ(*dated->updatedAt, QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30, 500), Qt::UTC));
}

// Reading is all or nothing: one bad member, even inside one server of the list, rejects the whole
// key instead of dropping that part. The failure message has to contain the path of the offending
// member.
TEST(VpnKeyJson, MissingRequiredFieldOrWrongTypeFailsTheWholeRead)
{
    // The text of a valid minimal server. It goes in front of a broken one below, so the message
    // has to report index 1 and not simply the first entry.
    const char *server = R"({"staticLink":"l","tag":"t","title":"x","address":"a","port":1,"uuid":"u"})";
    struct Case {
        std::string json;
        const char *member; // named in the failure's message
    };
    // Each entry breaks one thing, either a missing required member or a value of the wrong type.
    // The top-level array has no member to blame, so its message names the type being read.
    const std::vector<Case> cases = {
        {R"([1,2])", "VpnKey"},
        {R"({"title":"T"})", "id"},
        {R"({"id":"a","title":5})", "title"},
        {R"({"id":"a","title":"T","subscriptionLink":true})", "subscriptionLink"},
        {R"({"id":"a","title":"T","vlessStatics":{}})", "vlessStatics"},
        {R"({"id":"a","title":"T","vlessStatics":[)" + std::string(server) + R"(,{"tag":"t"}]})", "vlessStatics[1]"},
        {R"({"id":"a","title":"T","vlessStatics":[7]})", "vlessStatics[0]"},
        {R"({"id":"a","title":"T","overrideSni":1})", "overrideSni"},
        {R"({"id":"a","title":"T","currentVlessStatic":{"tag":"t"}})", "currentVlessStatic"},
        {R"({"id":"a","title":"T","addedAt":"yesterday"})", "addedAt"},
        {R"({"id":"a","title":"T","updatedAt":20240501})", "updatedAt"},
    };
    for (const Case &c : cases) {
        const auto key = VpnKey::fromJson(parseJson(c.json.c_str()));
        // Fatal, because asking for the error below makes sense only after a failed read. It
        // leaves the test, so the remaining cases are not run.
        ASSERT_FALSE(key.has_value()) << c.json;
        EXPECT_EQ(key.error().kind(), Failure::Kind::keyValidation);
        // A substring match leaves the wording around the member name free to change.
        EXPECT_TRUE(key.error().message().contains(QLatin1String(c.member)))
            << c.json << " -> " << key.error().message().toStdString();
    }

    // Reads servers directly, so paths start at the server's own members, as in wsParams.path.
    // Text is not converted to a number, so "443" is refused as a port. 1e12 is a number but
    // exceeds a 32-bit integer, and it is refused too instead of being wrapped. A single
    // non-string entry spoils the entire alpn list.
    const std::vector<std::pair<std::string, const char *>> serverCases = {
        {R"({"tag":"t","title":"x","address":"a","port":1,"uuid":"u"})", "staticLink"},
        {R"({"staticLink":"l","tag":"t","title":"x","address":"a","port":"443","uuid":"u"})", "port"},
        {R"({"staticLink":"l","tag":"t","title":"x","address":"a","port":1e12,"uuid":"u"})", "port"},
        {R"({"staticLink":"l","tag":"t","title":"x","address":"a","port":1,"uuid":"u","alpn":"h2"})", "alpn"},
        {R"({"staticLink":"l","tag":"t","title":"x","address":"a","port":1,"uuid":"u","alpn":["h2",2]})", "alpn"},
        {R"({"staticLink":"l","tag":"t","title":"x","address":"a","port":1,"uuid":"u","xhttpParams":"x"})",
         "xhttpParams"},
        {R"({"staticLink":"l","tag":"t","title":"x","address":"a","port":1,"uuid":"u","wsParams":{"path":1}})",
         "wsParams.path"},
        {R"({"staticLink":"l","tag":"t","title":"x","address":"a","port":1,"uuid":"u","ping":"fast"})", "ping"},
        {R"({"staticLink":"l","tag":"t","title":"x","address":"a","port":1,"uuid":"u","type":false})", "type"},
    };
    for (const auto &[text, member] : serverCases) {
        const auto s = VlessStatic::fromJson(parseJson(text.c_str()));
        ASSERT_FALSE(s.has_value()) << text;
        EXPECT_TRUE(s.error().message().contains(QLatin1String(member)))
            << text << " -> " << s.error().message().toStdString();
    }
}

TEST(VpnKeyValue, EqualityCoversEveryFieldAndHashAgrees)
{
    const VlessStatic base = fullServer();
    using C = VlessStatic::Changes;
    // Each entry alters one field of the base. An omitted member means keep the field, while an
    // explicitly typed empty optional sets it to null, as for publicKey. The alpn entry holds the
    // same two protocols in reverse, so order counts, and the xhttpParams entry drops just the
    // host, so comparison must reach into nested values. A new field needs an entry here to be
    // covered.
    const std::vector<C> changes = {
        {.staticLink = QStringLiteral("x")},
        {.tag = QStringLiteral("x")},
        {.title = QStringLiteral("x")},
        {.address = QStringLiteral("x")},
        {.port = 444},
        {.uuid = QStringLiteral("x")},
        {.publicKey = std::optional<QString>()},
        {.shortId = QStringLiteral("x")},
        {.sni = std::optional<QString>()},
        {.security = QStringLiteral("reality")},
        {.alpn = QStringList{QStringLiteral("http/1.1"), QStringLiteral("h2")}},
        {.fingerprint = QStringLiteral("chrome")},
        {.flow = std::optional<QString>()},
        {.type = QStringLiteral("ws")},
        {.xhttpParams = XhttpParams{QStringLiteral("auto"), QStringLiteral("/x"), std::nullopt}},
        {.wsParams = std::optional<WsParams>()},
        {.fragmentParams = FragmentParams{}},
        {.muxConcurrency = 4},
        {.ping = 121},
        {.ping = std::optional<int>()},
    };
    // Starts with the hash of the base, so a change that leaves the hash as it was adds nothing to
    // the set.
    QSet<size_t> hashes{qHash(base)};
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const VlessStatic changed = base.copyWith(changes[i]);
        EXPECT_NE(changed, base) << "change #" << i;
        hashes.insert(qHash(changed));
    }
    // Not a guarantee of hashing, but a hash that ignored a field would collide here.
    EXPECT_EQ(hashes.size(), qsizetype(changes.size()) + 1);

    // Equal values hash alike, and containers deduplicate them.
    const VlessStatic copy = base.copyWith({});
    EXPECT_EQ(copy, base);
    EXPECT_EQ(qHash(copy), qHash(base));
    // The third element is rebuilt from JSON, so equality and hashing must depend on content and
    // not on how the value was made.
    std::unordered_set<VlessStatic> set{base, copy, VlessStatic::fromJson(base.toJson()).value()};
    EXPECT_EQ(set.size(), 1u);

    const VpnKey key = fullKey();
    const VpnKey again = VpnKey::fromJson(key.toJson()).value();
    EXPECT_EQ(qHash(again), qHash(key));
    // Standard unordered containers use std::hash while Qt's use qHash, so both have to agree with
    // equality.
    EXPECT_EQ(std::hash<VpnKey>{}(again), std::hash<VpnKey>{}(key));
    using K = VpnKey::Changes;
    // Checks inequality but not hashes. One server list is merely swapped and the other differs in
    // a single ping, 5 instead of 99999999, so comparison must look at each server's position and
    // contents. One millisecond is enough to make addedAt differ.
    const std::vector<K> keyChanges = {
        {.id = QStringLiteral("x")},
        {.title = QStringLiteral("x")},
        {.subscriptionLink = std::optional<QString>()},
        {.vlessStatics = QList<VlessStatic>{key.vlessStatics[1], key.vlessStatics[0]}}, // order matters
        {.vlessStatics = QList<VlessStatic>{key.vlessStatics[0], key.vlessStatics[1].copyWith({.ping = 5})}},
        {.overrideSni = QString()},
        {.autoVlessStatic = std::optional<VlessStatic>()},
        {.currentVlessStatic = key.vlessStatics[1]},
        {.addedAt = key.addedAt->addMSecs(1)},
        {.updatedAt = std::optional<QDateTime>()},
    };
    for (std::size_t i = 0; i < keyChanges.size(); ++i)
        EXPECT_NE(key.copyWith(keyChanges[i]), key) << "key change #" << i;
}

TEST(VpnKeyValue, CopyWithReplacesOnlyTheNamedFields)
{
    const VpnKey key = fullKey();
    // Sets one field and clears another in the same call, showing that clearing an optional is
    // distinct from not mentioning it.
    const VpnKey manual =
        key.copyWith({.title = QStringLiteral("Work"), .currentVlessStatic = std::optional<VlessStatic>()});
    EXPECT_EQ(manual.title, QStringLiteral("Work"));
    EXPECT_FALSE(manual.currentVlessStatic.has_value());
    EXPECT_EQ(manual.id, key.id);
    EXPECT_EQ(manual.vlessStatics, key.vlessStatics);
    EXPECT_EQ(manual.autoVlessStatic, key.autoVlessStatic);
    EXPECT_EQ(key.title, QStringLiteral("Home")); // the original is untouched
    EXPECT_TRUE(key.currentVlessStatic.has_value());
}

// Absent optionals print as null, an empty string prints as nothing after its name, and nested
// values use their own printed form.
TEST(VpnKeyValue, PrintedFormListsEveryFieldInOrder)
{
    // The parentheses around the braces matter: the macro would otherwise split its arguments at
    // the commas inside the initializer list.
    EXPECT_EQ(XhttpParams({QStringLiteral("auto"), std::nullopt, QStringLiteral("h")}).toString(),
              QStringLiteral("XhttpParams(mode: auto, path: null, host: h)"));
    EXPECT_EQ(WsParams({QStringLiteral("/"), std::nullopt}).toString(),
              QStringLiteral("WsParams(path: /, host: null)"));
    EXPECT_EQ(FragmentParams{}.toString(),
              QStringLiteral("FragmentParams(packets: null, length: null, interval: null)"));

    VlessStatic s = server(QStringLiteral("T"), 7, QStringLiteral("vless-out-3"));
    s.alpn = QStringList{QStringLiteral("h2"), QStringLiteral("http/1.1")};
    s.wsParams = WsParams{QStringLiteral("/"), std::nullopt};
    EXPECT_EQ(s.toString(),
              QStringLiteral("VlessStatic(staticLink: vless://u@h:443#T, tag: vless-out-3, title: T, address: h, "
                             "port: 443, uuid: u, publicKey: null, shortId: null, sni: null, security: reality, "
                             "alpn: [h2, http/1.1], fingerprint: chrome, flow: null, type: tcp, xhttpParams: null, "
                             "wsParams: WsParams(path: /, host: null), fragmentParams: null, muxConcurrency: null, "
                             "ping: 7)"));

    VpnKey k;
    k.id = QStringLiteral("k");
    k.title = QStringLiteral("Key");
    k.vlessStatics = {server(QStringLiteral("A"))};
    k.addedAt = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5));
    // The server's part comes from its own toString, whose format is checked just above. Dates
    // print with milliseconds, as in the JSON, and the empty override leaves a space directly
    // before the comma.
    EXPECT_EQ(k.toString(), QStringLiteral("VpnKey(id: k, title: Key, subscriptionLink: null, vlessStatics: [")
                                + k.vlessStatics[0].toString()
                                + QStringLiteral("], overrideSni: , autoVlessStatic: null, currentVlessStatic: null, "
                                                 "addedAt: 2024-01-02T03:04:05.000, updatedAt: null)"));
}

TEST(VpnKeyDerived, IsSubscriptionNeedsANonEmptyLink)
{
    VpnKey k;
    EXPECT_FALSE(k.isSubscription());
    // The optional now has a value, but an empty one, so testing for presence alone would wrongly
    // give true.
    k.subscriptionLink = QString();
    EXPECT_FALSE(k.isSubscription());
    k.subscriptionLink = QStringLiteral("https://sub.example.com/x");
    EXPECT_TRUE(k.isSubscription());
}

// Servers marked as excluded or whitelist are set aside first, unless that leaves none, in which
// case all are candidates. Among the candidates the lowest usable ping wins, and the first in the
// list is taken when none has one.
TEST(VpnKeyDerived, BestLocationRules)
{
    struct Case {
        const char *what;
        QList<VlessStatic> servers;
        QString expectedTag; // empty: none
    };
    // Titles contain Cyrillic and are decoded as UTF-8; tags are plain ASCII. An empty pair of
    // braces for the ping means not measured.
    const auto s = [](const char *title, std::optional<int> ping, const char *tag) {
        return server(QString::fromUtf8(title), ping, QString::fromLatin1(tag));
    };
    // In the mixed exclusion case the pings 10, 20 and 5 belong to servers that are set aside, so
    // d wins with 500 despite being slowest. In the tie, b and c both have 80 and the earlier one
    // is kept, so a comparison that accepted equal pings would pick c. Once all are excluded, the
    // usual ping rule applies again: 40 beats 50 and gives b.
    const std::vector<Case> cases = {
        {"no servers", {}, {}},
        {"nothing measured: first candidate", {s("Germany", {}, "a"), s("France", {}, "b")}, QStringLiteral("a")},
        {"fastest measured", {s("Germany", 300, "a"), s("France", 80, "b"), s("Spain", {}, "c")}, QStringLiteral("b")},
        {"ties keep list order",
         {s("Germany", 90, "a"), s("France", 80, "b"), s("Spain", 80, "c")},
         QStringLiteral("b")},
        {"unreachable is never preferred", {s("Germany", 99999999, "a"), s("France", 99998, "b")}, QStringLiteral("b")},
        {"all unreachable: first candidate",
         {s("Germany", 99999999, "a"), s("France", 99999999, "b")},
         QStringLiteral("a")},
        {"excluded and whitelist skipped",
         {s("Russia 1", 10, "a"), s("Германия Белые Списки", 20, "b"), s("Roblox DE", 5, "c"), s("France", 500, "d")},
         QStringLiteral("d")},
        {"excluded skipped even when unmeasured",
         {s("Торрент NL", {}, "a"), s("France", {}, "b")},
         QStringLiteral("b")},
        {"all excluded: all are candidates, first",
         {s("торрент 1", {}, "a"), s("ТОРРЕНТ 2", {}, "b")},
         QStringLiteral("a")},
        {"all excluded: all are candidates, fastest",
         {s("торрент 1", 50, "a"), s("ТОРРЕНТ 2", 40, "b")},
         QStringLiteral("b")},
    };
    for (const Case &c : cases) {
        VpnKey k;
        k.vlessStatics = c.servers;
        const auto best = k.bestLocation();
        // An empty tag can stand for no result because the server helper replaces empty tags with
        // the title.
        if (c.expectedTag.isEmpty()) {
            EXPECT_FALSE(best.has_value()) << c.what;
        } else {
            ASSERT_TRUE(best.has_value()) << c.what;
            EXPECT_EQ(best->tag, c.expectedTag) << c.what;
        }
    }
}

TEST(VpnKeyDerived, TagsAreTheBracketedTextsOfATitle)
{
    // A tag runs from an opening bracket to the next closing one, is trimmed, and is dropped when
    // blank. So "[[nested]" gives "[nested", with the second opening bracket as ordinary text. In
    // "[]]x[y]" the empty pair gives nothing, the stray closing bracket is passed over, and y is
    // found. An opening bracket without a closing one gives no tag.
    const struct {
        const char *title;
        QStringList tags;
    } cases[] = {
        {"", {}},
        {"🇩🇪 Germany 3", {}},
        {"🇩🇪 Germany [ ] [fast]", {QStringLiteral("fast")}},
        {"[ YouTube ] Netherlands [белые списки][x]",
         {QStringLiteral("YouTube"), QStringLiteral("белые списки"), QStringLiteral("x")}},
        {"[unclosed Finland", {}},
        {"[] [a]]", {QStringLiteral("a")}},
        {"[[nested]", {QStringLiteral("[nested")}},
        {"[]]x[y]", {QStringLiteral("y")}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VlessStatic::titleTags(QString::fromUtf8(c.title)), c.tags) << c.title;
}

// Five results are derived from one title, and each row states all of them, so a change to one
// rule that disturbs another shows up.
TEST(VpnKeyDerived, TitleGivesDisplayTitleFlagAndMarkers)
{
    struct Case {
        const char *title;
        const char *displayTitle;
        const char *flag;
        // These are independent: a whitelist title is not itself reported as excluded, although
        // automatic selection passes over both kinds.
        bool whitelist, excluded, optimal;
    };
    // A recognized country reduces the title to its standard name and number, so "germany fast 3
    // x12" becomes "Germany 3", while "01" keeps its zero. An unrecognized title is left unchanged
    // and gets the general map image. The optimal marker takes precedence for the image but not
    // for the name: the Netherlands row still displays its country. Markers match regardless of
    // letter case.
    const Case cases[] = {
        {"Australia 2", "Australia 2", "assets/flags_circle/Australia.webp", false, false, false},
        {"🇩🇪 germany fast 3 x12", "Germany 3", "assets/flags_circle/Germany.webp", false, false, false},
        {"Russia via Germany", "Russia", "assets/flags_circle/Russia.webp", false, true, false},
        {"Мой сервер 5", "Мой сервер 5", "assets/country_map.png", false, false, false},
        {"Malta 01", "Malta 01", "assets/flags_circle/MaltaFix.webp", false, false, false},
        {"Оптимальный выбор", "Оптимальный выбор", "assets/uber2.png", false, false, true},
        {"Netherlands ОПТИМАЛЬНО", "Netherlands", "assets/uber2.png", false, false, true},
        {"Finland БЕЛЫЕ СПИСКИ 1", "Finland 1", "assets/flags_circle/Finland.webp", true, false, false},
        {"Gemini Netherlands 4", "Netherlands 4", "assets/flags_circle/Netherlands.webp", false, true, false},
        {"UKRAINE 7", "Ukraine 7", "assets/flags_circle/Ukraine.webp", false, true, false},
        {"Sweden Торренты", "Sweden", "assets/flags_circle/Sweden.webp", false, true, false},
    };
    for (const Case &c : cases) {
        VlessStatic s = server(QString::fromUtf8(c.title));
        const std::string t = c.title;
        EXPECT_EQ(s.displayTitle(), QString::fromUtf8(c.displayTitle)) << t;
        EXPECT_EQ(s.flagAsset(), QString::fromUtf8(c.flag)) << t;
        EXPECT_EQ(s.isWhitelistBypass(), c.whitelist) << t;
        EXPECT_EQ(s.isExcludedFromAutoLocation(), c.excluded) << t;
        EXPECT_EQ(s.isOptimal(), c.optimal) << t;
    }
}

} // namespace
