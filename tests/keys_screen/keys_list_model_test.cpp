#include "screens/keys/vpn_keys_list_model.h"

#include "test_support.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

namespace {

// A key with `servers` servers; `title` defaults to the id.
VpnKey key(const char *id, int servers = 1, const char *title = nullptr)
{
    VpnKey k;
    k.id = QString::fromUtf8(id);
    k.title = QString::fromUtf8(title ? title : id);
    for (int i = 0; i < servers; ++i) {
        VlessStatic s;
        s.tag = k.id + QString::number(i);
        k.vlessStatics.append(s);
    }
    return k;
}

VpnKeysState stateOf(QList<VpnKey> keys, std::optional<QString> defaultKeyId = std::nullopt)
{
    VpnKeysState s;
    s.keys = std::move(keys);
    s.defaultKeyId = std::move(defaultKeyId);
    return s;
}

// Every row as "id:title:servers" with a "*" on the default key.
QStringList rows(const VpnKeysListModel &model)
{
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r) {
        const QModelIndex i = model.index(r);
        out << model.data(i, VpnKeysListModel::IdRole).toString() + QLatin1Char(':')
                   + model.data(i, VpnKeysListModel::TitleRole).toString() + QLatin1Char(':')
                   + model.data(i, VpnKeysListModel::ServerCountRole).toString()
                   + (model.data(i, VpnKeysListModel::IsDefaultRole).toBool() ? QStringLiteral("*") : QString());
    }
    return out;
}

struct Transition {
    const char *name;
    VpnKeysState from;
    VpnKeysState to;
    QStringList expectedRows;
    // How many of each change the model announces.
    int inserted, removed, moved, changed;
};

class KeysListModelTransitions : public ::testing::TestWithParam<Transition>
{};

// Each change of the keys state reaches the view as row changes, never as a reset, and the rows end
// up as the new state has them. QAbstractItemModelTester checks every announcement against the rows.
TEST_P(KeysListModelTransitions, RowsFollowTheStateWithoutAReset)
{
    const Transition &t = GetParam();
    VpnKeysListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setState(t.from);

    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setState(t.to);

    EXPECT_EQ(rows(model), t.expectedRows);
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(inserted.size(), t.inserted);
    EXPECT_EQ(removed.size(), t.removed);
    EXPECT_EQ(moved.size(), t.moved);
    EXPECT_EQ(changed.size(), t.changed);
}

const QStringList abc = {u"a:a:1*"_qs, u"b:b:1"_qs, u"c:c:1"_qs};

INSTANTIATE_TEST_SUITE_P(
    Table, KeysListModelTransitions,
    ::testing::Values(
        Transition{"FirstLoad", {}, stateOf({key("a"), key("b"), key("c")}), abc, 3, 0, 0, 0},
        Transition{"SameStateAgain", stateOf({key("a"), key("b"), key("c")}), stateOf({key("a"), key("b"), key("c")}),
                   abc, 0, 0, 0, 0},
        Transition{"AddedAtTheEnd", stateOf({key("a"), key("b")}), stateOf({key("a"), key("b"), key("c")}), abc, 1, 0,
                   0, 0},
        Transition{"DeletedInTheMiddle",
                   stateOf({key("a"), key("b"), key("c")}),
                   stateOf({key("a"), key("c")}),
                   {u"a:a:1*"_qs, u"c:c:1"_qs},
                   0,
                   1,
                   0,
                   0},
        // Deleting the first key makes the next one the default: one removal, one changed row.
        Transition{"DeletedTheDefault", stateOf({key("a"), key("b")}), stateOf({key("b")}), {u"b:b:1*"_qs}, 0, 1, 0, 1},
        // A subscription refresh that brings more servers changes that row alone.
        Transition{"RefreshedServers",
                   stateOf({key("a"), key("b", 1)}),
                   stateOf({key("a"), key("b", 4)}),
                   {u"a:a:1*"_qs, u"b:b:4"_qs},
                   0,
                   0,
                   0,
                   1},
        Transition{"Renamed",
                   stateOf({key("a"), key("b")}),
                   stateOf({key("a"), key("b", 1, "Work")}),
                   {u"a:a:1*"_qs, u"b:Work:1"_qs},
                   0,
                   0,
                   0,
                   1},
        // Choosing another default: the old and the new default change, nothing else.
        Transition{"DefaultChosen",
                   stateOf({key("a"), key("b"), key("c")}),
                   stateOf({key("a"), key("b"), key("c")}, u"c"_qs),
                   {u"a:a:1"_qs, u"b:b:1"_qs, u"c:c:1*"_qs},
                   0,
                   0,
                   0,
                   2},
        Transition{"Reordered",
                   stateOf({key("a"), key("b"), key("c")}, u"a"_qs),
                   stateOf({key("c"), key("a"), key("b")}, u"a"_qs),
                   {u"c:c:1"_qs, u"a:a:1*"_qs, u"b:b:1"_qs},
                   0,
                   0,
                   1,
                   0},
        Transition{"EverythingAtOnce",
                   stateOf({key("a"), key("b"), key("c")}, u"b"_qs),
                   stateOf({key("d"), key("c", 2), key("b")}, u"b"_qs),
                   {u"d:d:1"_qs, u"c:c:2"_qs, u"b:b:1*"_qs},
                   1,
                   1,
                   1,
                   1},
        Transition{"AllDeleted", stateOf({key("a"), key("b")}), stateOf({}), {}, 0, 2, 0, 0},
        // A damaged store can hold an id twice: the rows still end up as the list has them.
        Transition{"DuplicateIdDropped",
                   stateOf({key("a"), key("a", 2), key("b")}),
                   stateOf({key("a"), key("b")}),
                   {u"a:a:1*"_qs, u"b:b:1"_qs},
                   0,
                   1,
                   1,
                   0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(KeysListModel, RoleNamesAreWhatDelegatesRead)
{
    VpnKeysListModel model;
    const QHash<int, QByteArray> names = model.roleNames();
    EXPECT_EQ(names.value(VpnKeysListModel::IdRole), "keyId");
    EXPECT_EQ(names.value(VpnKeysListModel::TitleRole), "title");
    EXPECT_EQ(names.value(VpnKeysListModel::IsSubscriptionRole), "isSubscription");
    EXPECT_EQ(names.value(VpnKeysListModel::ServerCountRole), "serverCount");
    EXPECT_EQ(names.value(VpnKeysListModel::IsDefaultRole), "isDefault");

    VpnKey sub = key("s");
    sub.subscriptionLink = u"https://sub.example/s"_qs;
    model.setState(stateOf({key("a"), sub}));
    EXPECT_FALSE(model.data(model.index(0), VpnKeysListModel::IsSubscriptionRole).toBool());
    EXPECT_TRUE(model.data(model.index(1), VpnKeysListModel::IsSubscriptionRole).toBool());
}

} // namespace

#include "screens/keys/marquee.h"

namespace {

// A title scrolls only when wider than its space; one period is (width + 48) × 22 ms, rounded.
TEST(Marquee, ScrollsOnlyWhenWiderAndTakesItsPeriodFromTheWidth)
{
    EXPECT_FALSE(Marquee::scrolls(200, 200));
    EXPECT_TRUE(Marquee::scrolls(200.5, 200));
    EXPECT_EQ(Marquee::period(100), 3256);
    EXPECT_EQ(Marquee::period(10.4), 1285); // 58.4 × 22 = 1284.8
    EXPECT_EQ(Marquee::period(10.3), 1283); // 58.3 × 22 = 1282.6
    EXPECT_EQ(Marquee::period(0), 1056);
}

} // namespace
