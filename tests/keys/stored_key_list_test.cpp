/*
 * Checks that the streaming decoder of the stored key list gives the same keys and the same skip
 * reasons, in the same order, as a plain reader that parses the whole text first. Well-formed keys
 * are turned into JSON, damaged one member at a time or in pairs, and joined into lists that both
 * readers get. Because agreement alone could hide a table that tests nothing, the mixed list is
 * also checked against fixed ids and reasons. A second test looks at string buffers to see which
 * settings the decoded servers share.
 */
#include "core/utils/vless_parser.h"
#include "data/repositories/stored_key_list.h"

#include "keys_fixtures.h"

#include <gtest/gtest.h>

namespace {

// What reading the whole list as one document and each element with VpnKey::fromJson gives: the
// streaming reader must agree with it on every list, damaged ones included.
StoredKeyList readAsDocument(const QByteArray &text)
{
    StoredKeyList out;
    const std::optional<Json> list = json::parse(text);
    // Text that does not parse to its very end yields one reason and no keys, however many good
    // keys came first. The streaming reader therefore has to drop keys it has already read when
    // the damage turns up late.
    if (!list || !list->is_array()) {
        out.skipped << QStringLiteral("the stored key list is not a JSON list");
        return out;
    }
    // One bad element costs only itself: it adds one reason, and the loop goes on with the next,
    // so both lists keep the order of the text.
    for (const Json &element : *list) {
        if (!element.is_object()) {
            out.skipped << QStringLiteral("a stored key is a ") + QString::fromLatin1(element.type_name())
                               + QStringLiteral(", not an object");
            continue;
        }
        Result<VpnKey> key = VpnKey::fromJson(element);
        if (key)
            out.keys.append(*key);
        else
            out.skipped << key.error().message();
    }
    return out;
}

// The result is dereferenced unchecked, so the link made for `n` must parse. The non-ASCII name
// takes multi-byte text through both readers.
VlessStatic server(int n)
{
    return *VlessParser::parseUrl(vlessLink(n, QStringLiteral("Сервер ") + QString::number(n)), n);
}

Json keyJson(const QString &id, QList<VlessStatic> servers)
{
    VpnKey key;
    key.id = id;
    key.title = QStringLiteral("Ключ ") + id;
    key.vlessStatics = servers;
    // The fallbacks cover short lists: with only server(4), the current server is server(99) and
    // the automatic one is server(4) with ping 42; with no servers they are server(99) and
    // server(98).
    key.currentVlessStatic = servers.value(1, server(99));
    key.autoVlessStatic = servers.value(0, server(98)).copyWith({.ping = 42});
    key.addedAt = QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30, 400));
    return key.toJson();
}

TEST(StoredKeyListTest, ReadsWhatTheWholeDocumentReadsEntryByEntry)
{
    const QList<VlessStatic> three{server(1), server(2), server(3)};
    Json badServer = keyJson(QStringLiteral("bad-server"), three);
    badServer["vlessStatics"][2]["port"] = "443"; // third server damaged
    Json badIdAndServer = badServer;
    badIdAndServer.erase("id"); // the first member read wins over a damaged server
    Json badAfterServers = keyJson(QStringLiteral("bad-after"), three);
    badAfterServers["updatedAt"] = 5;
    // Damaged on both sides of the reading order: the server is reported, not updatedAt, because
    // the servers are read first.
    Json badServerAndAfter = badServer;
    badServerAndAfter["updatedAt"] = 5;
    Json serversNotAList = keyJson(QStringLiteral("not-a-list"), three);
    // An object where the list belongs, so the reason names the member without an index.
    serversNotAList["vlessStatics"] = Json{{"a", three[0].toJson()}};
    Json scalarServer = keyJson(QStringLiteral("scalar"), three);
    // Added behind three good servers, so the reason must point at index 3.
    scalarServer["vlessStatics"].push_back(7);
    Json listServer = keyJson(QStringLiteral("nested"), three);
    // A list in front of the good servers: the reason must point at index 0, and the server inside
    // it must not be taken as an entry.
    listServer["vlessStatics"].insert(listServer["vlessStatics"].begin(), Json::array({three[0].toJson()}));
    Json nullServers = keyJson(QStringLiteral("null"), three);
    // Null, absent and empty server lists are kept as separate inputs, since a streaming reader
    // meets different tokens for each.
    nullServers["vlessStatics"] = nullptr;
    Json noServers = keyJson(QStringLiteral("absent"), {});
    noServers.erase("vlessStatics");
    Json badAuto = keyJson(QStringLiteral("bad-auto"), three);
    badAuto["autoVlessStatic"]["xhttpParams"] = Json{{"mode", 1}};
    const std::string good1 = keyJson(QStringLiteral("one"), three).dump();
    const std::string good2 = keyJson(QStringLiteral("two"), {server(4)}).dump();

    struct Case {
        const char *name;
        std::string text;
    };
    // The third entry is used again by its index after the loop, so new cases must not be put
    // before it. In the repeated lists, r1 must end with the second list, r2 with the text and r3
    // with the list, so the reader has to forget what it took from the earlier member. The
    // cut-short, trailing-garbage and too-deep texts begin with a good key that must not survive.
    const std::vector<Case> cases = {
        {"good keys", "[" + good1 + "," + good2 + "]"},
        {"empty list", "[]"},
        {"damaged and odd entries between good ones",
         "[" + good1 + "," + badServer.dump() + "," + badIdAndServer.dump() + "," + badAfterServers.dump() + ","
             + badServerAndAfter.dump() + "," + serversNotAList.dump() + "," + scalarServer.dump() + ","
             + listServer.dump() + "," + badAuto.dump() + ",5,\"text\",null,[" + good2 + "]," + good2 + "]"},
        {"servers null, absent or empty",
         "[" + nullServers.dump() + "," + noServers.dump() + "," + keyJson(QStringLiteral("empty"), {}).dump() + "]"},
        // A later member of the same name replaces the earlier one, in either order of kinds.
        {"repeated server lists",
         "[{\"id\":\"r1\",\"title\":\"t\",\"vlessStatics\":[" + three[0].toJson().dump() + "],\"vlessStatics\":["
             + three[1].toJson().dump() + "," + three[2].toJson().dump() + "]},"
             + "{\"id\":\"r2\",\"title\":\"t\",\"vlessStatics\":[" + three[0].toJson().dump()
             + "],\"vlessStatics\":\"x\"},{\"id\":\"r3\",\"title\":\"t\",\"vlessStatics\":\"x\",\"vlessStatics\":["
             + three[0].toJson().dump() + "]}]"},
        {"not a list: an object", "{\"keys\":[" + good1 + "]}"},
        {"not a list: a text", "\"[]\""},
        {"not a list: cut short after a good key", "[" + good1 + "," + good2.substr(0, good2.size() / 2)},
        {"not a list: trailing garbage", "[" + good1 + "] x"},
        {"not a list: nested too deep", "[" + good1 + "," + std::string(100, '[') + std::string(100, ']') + "]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray text = QByteArray::fromStdString(c.text);
        const StoredKeyList expected = readAsDocument(text);
        const StoredKeyList read = StoredKeyList::decode(text);
        EXPECT_EQ(read.keys, expected.keys);
        EXPECT_EQ(read.skipped, expected.skipped);
        // Each server list was allocated once at its size, not grown.
        for (const VpnKey &key : read.keys)
            EXPECT_EQ(key.vlessStatics.capacity(), key.vlessStatics.size()) << key.id.toStdString();
    }

    // The table holds what it means to: the damaged entries are skipped, each for its own reason.
    const StoredKeyList mixed = StoredKeyList::decode(QByteArray::fromStdString(cases[2].text));
    ASSERT_EQ(mixed.keys.size(), 2);
    EXPECT_EQ(mixed.keys[0].id, QStringLiteral("one"));
    EXPECT_EQ(mixed.keys[0].vlessStatics, three);
    EXPECT_EQ(mixed.keys[1].id, QStringLiteral("two"));
    // Eight damaged objects and four elements that are no objects make twelve. The good key
    // wrapped in a list is one of the four, so "two" is read only once.
    ASSERT_EQ(mixed.skipped.size(), 12);
    // In the order of the text. Only the start of a reason is compared, which is the path to the
    // damaged member.
    const char *const reasons[] = {"vlessStatics[2].", "id",
                                   "updatedAt",        "vlessStatics[2].",
                                   "vlessStatics",     "vlessStatics[3].",
                                   "vlessStatics[0].", "autoVlessStatic."};
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(mixed.skipped[i].startsWith(QLatin1String(reasons[i])))
            << i << ": " << mixed.skipped[i].toStdString();
    EXPECT_EQ(mixed.skipped.mid(8), (QStringList{QStringLiteral("a stored key is a number, not an object"),
                                                 QStringLiteral("a stored key is a string, not an object"),
                                                 QStringLiteral("a stored key is a null, not an object"),
                                                 QStringLiteral("a stored key is a array, not an object")}));
}

// Settings the servers of a key repeat are held once and shared by their records; what each server
// has of its own is not.
TEST(StoredKeyListTest, RepeatedServerSettingsAreSharedBetweenRecords)
{
    QList<VlessStatic> servers{server(1), server(2), server(3)};
    // Only the third server gets another sni, so the first two can share theirs while the third
    // needs its own.
    servers[2].sni = QStringLiteral("other.example");
    const std::string text = "[" + keyJson(QStringLiteral("k"), servers).dump() + "]";
    // The servers pass through text, so no buffer is carried over from `servers`; sharing seen
    // below comes from decode().
    const StoredKeyList read = StoredKeyList::decode(QByteArray::fromStdString(text));
    ASSERT_EQ(read.keys.size(), 1);
    const QList<VlessStatic> &got = read.keys[0].vlessStatics;
    ASSERT_EQ(got, servers);
    // constData() gives the address of the buffer, so this compares storage and not content. Equal
    // texts decoded separately would pass the equality check above but fail here.
    EXPECT_EQ(got[0].publicKey->constData(), got[2].publicKey->constData());
    EXPECT_EQ(got[0].sni->constData(), got[1].sni->constData());
    EXPECT_NE(got[0].sni->constData(), got[2].sni->constData());
    EXPECT_NE(got[0].uuid.constData(), got[1].uuid.constData());
}

} // namespace
