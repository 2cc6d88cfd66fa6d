#include "screens/locations/locations_list_model.h"

#include "test_support.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <random>

namespace {

QString u(const char *text) { return QString::fromUtf8(text); }

QStringList L(const std::vector<const char *> &items)
{
    QStringList out;
    for (const char *item : items)
        out << u(item);
    return out;
}

VlessStatic server(const char *tag, const char *title, std::optional<int> ping = std::nullopt)
{
    VlessStatic s;
    s.tag = u(tag);
    s.title = u(title);
    s.staticLink = u("vless://") + s.tag;
    s.address = u("127.0.0.1");
    s.ping = ping;
    return s;
}

VpnKey keyOf(QList<VlessStatic> servers, std::optional<VlessStatic> manual = std::nullopt)
{
    VpnKey key;
    key.id = u("key-1");
    key.title = u("Key");
    key.vlessStatics = std::move(servers);
    key.currentVlessStatic = std::move(manual);
    return key;
}

// A model under Qt's model tester, which fails the test on any inconsistent signal or row.
struct Checked {
    std::unique_ptr<LocationsListModel> model = std::make_unique<LocationsListModel>();
    std::unique_ptr<QAbstractItemModelTester> tester =
        std::make_unique<QAbstractItemModelTester>(model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);

    // The rows as "auto" or the stored server tag, top to bottom.
    QStringList rows() const
    {
        QStringList out;
        for (int r = 0; r < model->rowCount(); ++r) {
            const QModelIndex i = model->index(r);
            out << (i.data(LocationsListModel::IsAutoRole).toBool()
                        ? u("auto")
                        : i.data(LocationsListModel::ServerTagRole).toString());
        }
        return out;
    }
    QVariant at(int row, int role) const { return model->index(row).data(role); }
};

const QList<VlessStatic> mixed = {
    server("de", "Germany 1 [Fast] [YouTube]", 300),
    server("nl", "Netherlands [fast]", 120),
    server("ru", "Россия Москва [Стрим]"),
    server("us", "USA [Fast-Lane]", 99999999),
    server("fi", "Finland", 120),
};

struct ListCase {
    const char *name;
    VlessSortType sort;
    const char *tag;
    const char *search;
    std::vector<const char *> expected;
};

class ListCases : public ::testing::TestWithParam<ListCase>
{};

TEST_P(ListCases, FiltersSearchesAndSorts)
{
    const ListCase &c = GetParam();
    Checked m;
    m.model->setSortType(c.sort);
    m.model->setKey(keyOf(mixed), std::nullopt);
    m.model->setTagFilter(u(c.tag));
    m.model->setSearchText(u(c.search));
    EXPECT_EQ(m.rows(), L(c.expected));
}

// Best server (the automatic row) is the fastest measured one: "nl" (120, first of the two).
INSTANTIATE_TEST_SUITE_P(
    LocationsList, ListCases,
    ::testing::Values(
        // By ping: measured ascending (ties keep the key's order), then unmeasured, then unreachable.
        ListCase{"byPing", VlessSortType::byPing, "", "", {"auto", "nl", "fi", "de", "ru", "us"}},
        // Code unit order: Latin capitals before Cyrillic.
        ListCase{"byAlphabet", VlessSortType::byAlphabet, "", "", {"auto", "fi", "de", "nl", "us", "ru"}},
        // Whole tag in any case; "Fast-Lane" is another tag. A tag filter alone keeps the automatic row.
        ListCase{"tagAnyCase", VlessSortType::byPing, "FAST", "", {"auto", "nl", "de"}},
        ListCase{"tagIsWhole", VlessSortType::byPing, "fas", "", {"auto"}},
        ListCase{"cyrillicTag", VlessSortType::byPing, "стрим", "", {"auto", "ru"}},
        // A search hides the automatic row and ignores letter case, Cyrillic included.
        ListCase{"searchCase", VlessSortType::byPing, "", "NETHER", {"nl"}},
        ListCase{"searchCyrillic", VlessSortType::byPing, "", "москва", {"ru"}},
        ListCase{"searchInsideTags", VlessSortType::byPing, "", "fast", {"nl", "de", "us"}},
        ListCase{"searchAndTag", VlessSortType::byAlphabet, "fast", "a", {"de", "nl"}},
        ListCase{"nothingFound", VlessSortType::byPing, "", "zzz", {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LocationsList, SortIsStableForEqualKeys)
{
    Checked m;
    m.model->setSortType(VlessSortType::byAlphabet);
    m.model->setKey(keyOf({server("b", "Same"), server("a", "Same"), server("c", "same"), server("d", "Same")}),
                    std::nullopt);
    EXPECT_EQ(m.rows(), (L({"auto", "b", "a", "d", "c"})));
    m.model->setSortType(VlessSortType::byPing);
    EXPECT_EQ(m.rows(), (L({"auto", "b", "a", "c", "d"})));
}

TEST(LocationsList, ReachableOptimalServersComeFirstInTheirSortedOrder)
{
    const QList<VlessStatic> servers = {
        server("a", "Austria", 50),
        server("o2", "Zeta Оптимальный", 400),
        server("o1", "Yankee ОПТИМАЛЬНЫЙ", 300),
        server("dead", "Alpha оптимальный", 99999999),
        server("fresh", "Beta оптимальный"),
    };
    for (const auto &[sort, expected] :
         {std::pair{VlessSortType::byAlphabet, L({"auto", "o1", "o2", "dead", "a", "fresh"})},
          std::pair{VlessSortType::byPing, L({"auto", "o1", "o2", "a", "fresh", "dead"})}}) {
        Checked m;
        m.model->setSortType(sort);
        m.model->setKey(keyOf(servers), std::nullopt);
        EXPECT_EQ(m.rows(), expected) << enumName(sort).toStdString();
    }
}

TEST(LocationsList, AutomaticRowShowsTheBestServerAndNeedsServers)
{
    Checked m;
    m.model->setKey(keyOf({}), std::nullopt);
    EXPECT_EQ(m.model->rowCount(), 0);
    m.model->setKey(keyOf(mixed), std::nullopt);
    ASSERT_TRUE(m.model->isAutoRow(0));
    EXPECT_EQ(m.model->serverAt(0)->tag, u("nl"));
    EXPECT_EQ(m.at(0, LocationsListModel::ServerTitleRole).toString(), u("Netherlands [fast]"));
    EXPECT_EQ(m.at(0, LocationsListModel::TagsTextRole).toString(), u("fast"));
    m.model->setKey(std::nullopt, std::nullopt);
    EXPECT_EQ(m.model->rowCount(), 0);
}

TEST(LocationsList, DelayShownAsNumberUpTo99998AndAsNoSignalAbove)
{
    const struct {
        std::optional<int> ping;
        LocationsListModel::PingKind kind;
        const char *text;
    } cases[] = {
        {std::nullopt, LocationsListModel::Measuring, ""}, {0, LocationsListModel::Measured, "0"},
        {120, LocationsListModel::Measured, "120"},        {99998, LocationsListModel::Measured, "99998"},
        {99999, LocationsListModel::Unreachable, ""},      {99999999, LocationsListModel::Unreachable, ""},
    };
    for (const auto &c : cases) {
        Checked m;
        m.model->setKey(keyOf({server("s", "Server", c.ping)}), std::nullopt);
        m.model->setSearchText(u("server")); // just the one server row
        ASSERT_EQ(m.model->rowCount(), 1);
        EXPECT_EQ(m.at(0, LocationsListModel::PingKindRole).toInt(), c.kind) << c.ping.value_or(-1);
        EXPECT_EQ(m.at(0, LocationsListModel::PingTextRole).toString(), u(c.text));
    }
}

TEST(LocationsList, RowsShowTagsTitleAndFlag)
{
    Checked m;
    m.model->setKey(keyOf({server("x", "[ A ] Unknownland [] [b]"), server("o", "Сервер оптимальный", 10)}),
                    std::nullopt);
    m.model->setSearchText(u("unknown"));
    EXPECT_EQ(m.at(0, LocationsListModel::TagsTextRole).toString(), u("A, b"));
    EXPECT_EQ(m.at(0, LocationsListModel::DisplayTitleRole).toString(),
              server("x", "[ A ] Unknownland [] [b]").displayTitle());
    EXPECT_EQ(m.at(0, LocationsListModel::FlagRole).toString(), u("assets/country_map.png"));
    m.model->setSearchText(u("оптим"));
    EXPECT_EQ(m.at(0, LocationsListModel::FlagRole).toString(), u("assets/uber2.png"));
    EXPECT_EQ(m.model->allTags(), (L({"A", "b"})));
}

TEST(LocationsList, AllTagsKeepFirstAppearanceAndExactText)
{
    Checked m;
    m.model->setKey(keyOf({server("1", "[x] [Y] one"), server("2", "[y] [x] two"), server("3", "[ Y ]")}),
                    std::nullopt);
    EXPECT_EQ(m.model->allTags(), (L({"x", "Y", "y"})));
}

TEST(LocationsList, SelectionFollowsTheManualChoiceByTag)
{
    const VlessStatic chosen = server("fi", "Finland (old title)");
    struct Case {
        const char *name;
        std::optional<VlessStatic> manual;
        std::optional<VlessStatic> chosen;
        std::vector<const char *> selected;
    } cases[] = {
        {"automatic", std::nullopt, std::nullopt, {"auto"}},
        // The connection's current location may still be a server while the key is automatic.
        {"automaticWithLocation", std::nullopt, chosen, {"auto"}},
        {"manual", chosen, chosen, {"fi"}},
        {"manualNotInKey", server("gone", "Gone"), server("gone", "Gone"), {}},
    };
    for (const Case &c : cases) {
        Checked m;
        m.model->setKey(keyOf(mixed, c.manual), c.chosen);
        QStringList selected;
        const QStringList rows = m.rows();
        for (int r = 0; r < rows.size(); ++r)
            if (m.at(r, LocationsListModel::SelectedRole).toBool())
                selected << rows[r];
        EXPECT_EQ(selected, L(c.selected)) << c.name;
    }
}

// Delays land every few seconds and the key can be refreshed while the list is open: rows change in
// place or move, the model is never reset, and a row the view holds stays on its server.
TEST(LocationsList, UpdatesMoveAndChangeRowsWithoutReset)
{
    Checked m;
    QSignalSpy resets(m.model.get(), &QAbstractItemModel::modelReset);
    QSignalSpy changes(m.model.get(), &QAbstractItemModel::dataChanged);
    m.model->setKey(keyOf(mixed), std::nullopt);
    const QPersistentModelIndex ru(m.model->index(m.rows().indexOf(u("ru"))));

    // "ru" is measured at 50: it moves up, changes its delay, and becomes the best server.
    QList<VlessStatic> measured = mixed;
    measured[2].ping = 50;
    m.model->setKey(keyOf(measured), std::nullopt);
    EXPECT_EQ(m.rows(), (L({"auto", "ru", "nl", "fi", "de", "us"})));
    ASSERT_TRUE(ru.isValid());
    EXPECT_EQ(ru.row(), 1);
    EXPECT_EQ(ru.data(LocationsListModel::PingTextRole).toString(), u("50"));
    EXPECT_EQ(m.at(0, LocationsListModel::ServerTagRole).toString(), u("ru"));
    EXPECT_FALSE(changes.isEmpty());

    // A refresh drops "de", adds "se" and renames "nl"; the others keep their rows.
    QList<VlessStatic> refreshed = measured;
    refreshed.removeAt(0);
    refreshed[0].title = u("Netherlands Amsterdam");
    refreshed.append(server("se", "Sweden", 10));
    m.model->setKey(keyOf(refreshed), std::nullopt);
    EXPECT_EQ(m.rows(), (L({"auto", "se", "ru", "nl", "fi", "us"})));
    EXPECT_EQ(ru.row(), 2);
    EXPECT_EQ(m.at(3, LocationsListModel::ServerTitleRole).toString(), u("Netherlands Amsterdam"));

    // Typing and erasing a search removes and brings back rows.
    m.model->setSearchText(u("s"));
    EXPECT_EQ(m.rows(), (L({"se", "nl", "us"}))); // a Latin "s" is not the Cyrillic "с"
    m.model->setSearchText(u(""));
    EXPECT_EQ(m.rows(), (L({"auto", "se", "ru", "nl", "fi", "us"})));
    EXPECT_EQ(resets.count(), 0);
}

TEST(LocationsList, ServerAtGivesTheWholeServer)
{
    Checked m;
    m.model->setKey(keyOf(mixed), std::nullopt);
    const int row = int(m.rows().indexOf(u("us")));
    EXPECT_EQ(m.model->serverAt(row), mixed[3]);
    EXPECT_FALSE(m.model->isAutoRow(row));
    EXPECT_FALSE(m.model->serverAt(-1));
    EXPECT_FALSE(m.model->serverAt(m.model->rowCount()));
}

// Random keys against the rules written out plainly: the stable sort by delay (unmeasured after every
// delay, unreachable last) or by title, the reachable optimal servers first, and the automatic row on
// the server VpnKey::bestLocation() picks. Titles and delays come from small pools so that ties,
// marker words (optimal, excluded from the automatic choice, whitelist) and extreme delays all occur.
TEST(LocationsList, OrderAndBestServerFollowTheRulesOnRandomKeys)
{
    const char *titles[] = {"Germany",      "germany",     "Russia 1",        "Gemini",          "Оптимальный",
                            "Белые списки", "Finland [x]", "Torrent ТОРРЕНТ", "USA оптимальный", "Japan"};
    const std::optional<int> pings[] = {std::nullopt, 0, 1, 40, 40, 999999, 99998, 99999, 99999999, -5};
    std::mt19937 random(5);
    for (int round = 0; round < 200; ++round) {
        QList<VlessStatic> servers;
        const int n = 1 + int(random() % 12);
        for (int i = 0; i < n; ++i) {
            VlessStatic s = server("", titles[random() % std::size(titles)], pings[random() % std::size(pings)]);
            s.tag = QStringLiteral("s%1").arg(i);
            servers.append(s);
        }
        const VpnKey key = keyOf(servers);
        for (const VlessSortType sort : {VlessSortType::byPing, VlessSortType::byAlphabet}) {
            std::vector<int> order(size_t(servers.size()));
            std::iota(order.begin(), order.end(), 0);
            std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
                return sort == VlessSortType::byAlphabet
                           ? servers[a].title < servers[b].title
                           : servers[a].ping.value_or(999999) < servers[b].ping.value_or(999999);
            });
            std::stable_partition(order.begin(), order.end(),
                                  [&](int i) { return servers[i].isOptimal() && servers[i].hasMeasuredPing(); });
            QStringList expected{u("auto")};
            for (const int i : order)
                expected << servers[i].tag;

            Checked m;
            m.model->setSortType(sort);
            m.model->setKey(key, std::nullopt);
            ASSERT_EQ(m.rows(), expected) << "round " << round;
            ASSERT_EQ(m.model->serverAt(0), key.bestLocation()) << "round " << round;
        }
    }
}

// What a title yields is kept from one model to the next; it must never follow a key whose titles
// differ, even with the same number of servers and the same tags.
TEST(LocationsList, WhatTitlesYieldIsNeverTakenFromAnotherKey)
{
    const QList<VlessStatic> first = {server("a", "Germany 1 [Fast]", 10), server("b", "Finland", 20)};
    const QList<VlessStatic> renamed = {server("a", "Finland оптимальный", 10), server("b", "Japan [Slow]", 20)};
    const auto shown = [](const QList<VlessStatic> &servers) {
        Checked m;
        m.model->setKey(keyOf(servers), std::nullopt);
        QStringList out;
        for (int r = 1; r < m.model->rowCount(); ++r)
            out << m.at(r, LocationsListModel::DisplayTitleRole).toString() + u("|")
                       + m.at(r, LocationsListModel::TagsTextRole).toString() + u("|")
                       + m.at(r, LocationsListModel::FlagRole).toString();
        return std::pair{out, m.model->allTags()};
    };
    const auto expected = [](const QList<VlessStatic> &servers, std::vector<int> order) {
        QStringList out;
        for (const int i : order)
            out << servers[i].displayTitle() + u("|") + servers[i].tags().join(u(", ")) + u("|")
                       + servers[i].flagAsset();
        return out;
    };
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(shown(first), std::pair(expected(first, {0, 1}), L({"Fast"})));
        // The optimal server comes first.
        EXPECT_EQ(shown(renamed), std::pair(expected(renamed, {0, 1}), L({"Slow"})));
    }

    // One model following the key through the rename.
    Checked m;
    m.model->setKey(keyOf(first), std::nullopt);
    m.model->setKey(keyOf(renamed), std::nullopt);
    EXPECT_EQ(m.at(1, LocationsListModel::DisplayTitleRole).toString(), renamed[0].displayTitle());
    EXPECT_EQ(m.at(1, LocationsListModel::FlagRole).toString(), u("assets/uber2.png"));
    EXPECT_EQ(m.model->allTags(), L({"Slow"}));
}

// A search finds rows in the order of the latest delays, whether the delays came before the search or
// during it.
TEST(LocationsList, SearchFollowsDelaysThatCameBeforeOrDuringIt)
{
    const QList<VlessStatic> servers = {server("g", "Germany", 10), server("f", "Finland", 20),
                                        server("n", "Norway", 30)};
    QList<VlessStatic> slower = servers;
    slower[0].ping = 40;

    Checked before;
    before.model->setKey(keyOf(servers), std::nullopt);
    before.model->setKey(keyOf(slower), std::nullopt);
    before.model->setSearchText(u("germ"));
    EXPECT_EQ(before.rows(), (L({"g"})));

    Checked during;
    during.model->setKey(keyOf(servers), std::nullopt);
    during.model->setSearchText(u("germ"));
    EXPECT_EQ(during.rows(), (L({"g"})));
    during.model->setKey(keyOf(slower), std::nullopt);
    EXPECT_EQ(during.rows(), (L({"g"})));
    during.model->setSearchText(u("n"));
    EXPECT_EQ(during.rows(), (L({"f", "n", "g"})));
    during.model->setSearchText(u(""));
    EXPECT_EQ(during.rows(), (L({"auto", "f", "n", "g"})));
}

} // namespace

namespace {

// A server xray would refuse is listed with the short reason in place of its delay; one it takes
// shows none. The automatic row never shows a reason.
TEST(LocationsList, ServersXrayWouldRefuseShowWhy)
{
    VlessStatic usable = server("vless-out-0", "Germany", 40);
    usable.uuid = u("0b6f8c1e-4d2a-4a57-9a31-1c2d3e4f5a6b");
    usable.publicKey = u("F7Zzs5evz6n6EPxLbf4h1HjcoNGD2B7ZA8So-Ok2-A0");
    const std::vector<std::pair<VlessStatic, const char *>> cases = {
        {usable, ""},
        {usable.copyWith({.tag = u("vless-out-1"), .publicKey = u("demo")}), "invalid REALITY key"},
        {usable.copyWith({.tag = u("vless-out-2"), .type = u("h2")}), "unsupported transport"},
        {usable.copyWith({.tag = u("vless-out-3"), .type = u("ws")}), "REALITY over this transport"},
        {usable.copyWith({.tag = u("vless-out-4"), .fingerprint = u("netscape")}), "unknown TLS fingerprint"},
        {usable.copyWith({.tag = u("vless-out-5"), .flow = u("xtls-rprx-direct")}), "unsupported flow"},
    };
    QList<VlessStatic> servers;
    for (const auto &c : cases)
        servers << c.first;
    Checked c;
    c.model->setKey(keyOf(servers), std::nullopt);
    for (int r = 0; r < c.model->rowCount(); ++r) {
        const QModelIndex i = c.model->index(r);
        const QString reason = i.data(LocationsListModel::UnusableReasonRole).toString();
        if (i.data(LocationsListModel::IsAutoRole).toBool()) {
            EXPECT_EQ(reason, QString());
            continue;
        }
        const QString tag = i.data(LocationsListModel::ServerTagRole).toString();
        const auto it = std::find_if(cases.begin(), cases.end(), [&](const auto &x) { return x.first.tag == tag; });
        ASSERT_NE(it, cases.end());
        EXPECT_EQ(reason, u(it->second)) << tag.toStdString();
    }
    EXPECT_TRUE(c.model->roleNames().values().contains("unusableReason"));
}

} // namespace
