// The one rule of which server a key is using, and the places that show it: the home screen (address,
// mask and location bar), the key card's address and the rule itself always agree.

#include "connection_fixture.h"
#include "domain/entities/connection_rules.h"
#include "presentation/providers/vpn/vpn_keys_provider.h"
#include "screens/home/home_view_model.h"
#include "screens/keys/vpn_keys_list_model.h"

namespace {

// Makes servers that differ in address and ping, so a wrong pick shows up in each comparison. A
// ping of nullopt stands for a server without a measurement.
VlessStatic at(int n, const char *title, std::optional<int> ping)
{
    VlessStatic s = server(n, u(title));
    s.address = QStringLiteral("10.0.0.%1").arg(n);
    s.port = 443;
    s.ping = ping;
    return s;
}

QString addressOf(const std::optional<VlessStatic> &s) { return s ? s->address + QStringLiteral(":443") : u("—"); }

TEST(ServerInUse, OneRuleForEveryPlaceThatShowsIt)
{
    const VlessStatic fast = at(1, "🇩🇪 Germany 1", 40);
    const VlessStatic slow = at(2, "🇳🇱 Netherlands 2", 90);
    // Has the lowest ping of the three, 10, yet the automatic cases expect the server with 40: a
    // whitelist server is not picked as the best one, only as a fallback.
    const VlessStatic whitelist = at(3, "🇷🇺 Russia белые списки", 10);
    const VpnKey automatic = keyWith({fast, slow, whitelist}, u("auto"));
    VpnKey manual = keyWith({fast, slow, whitelist}, u("manual"));
    manual.currentVlessStatic = slow;
    const VpnKey other = keyWith({slow}, u("other"));

    const auto connection = [](VpnConnectionStatus status, const VpnKey &key, std::optional<VlessStatic> fallback) {
        VpnConnectionState s;
        s.status = status;
        s.currentKey = key;
        s.fallbackLocation = std::move(fallback);
        return s;
    };
    const auto connected = VpnConnectionStatus::connected;
    const struct {
        const char *name;
        VpnKey key;
        VpnConnectionState connection;
        VlessStatic expected;
    } cases[] = {
        {"automatic, disconnected: the best server", automatic, {}, fast},
        {"manual, disconnected: the choice", manual, {}, slow},
        {"automatic, connected: the best server", automatic, connection(connected, automatic, std::nullopt), fast},
        {"automatic, fallback in force: the fallback", automatic, connection(connected, automatic, whitelist),
         whitelist},
        {"manual, fallback in force: the choice wins", manual, connection(connected, manual, whitelist), slow},
        {"another key's fallback changes nothing here", automatic, connection(connected, other, whitelist), fast},
        {"a fallback left in a stopped connection is not in force", automatic,
         connection(VpnConnectionStatus::disconnected, automatic, whitelist), fast},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(serverInUse(c.key, c.connection), c.expected);
        EXPECT_EQ(VpnKeysListModel::addressOf(c.key, c.connection), addressOf(c.expected));

        // Home speaks of the connection's key, else of the default key: list the key first.
        VpnKeysState keys;
        // With another key connected, home describes that key instead, and the id check below
        // skips the comparison for this case.
        keys.keys = {c.key, other};
        const HomeDisplay home = HomeDisplay::derive(keys, c.connection);
        if (home.key && home.key->id == c.key.id) {
            EXPECT_EQ(home.trafficServer, c.expected);
            // The location bar is held to the rule only while connected; the traffic server is
            // compared in either state.
            if (c.connection.status == connected)
                EXPECT_EQ(home.barServer, c.expected);
        }
    }
}

// The copies differ in title alone, so getting the stored one back proves that the key is matched
// by identity and not by its whole value. A state without a current key gives nothing, even where
// keys exist.
TEST(ServerInUse, TheConnectionsKeyAsTheKeysHoldItNow)
{
    VpnKey stored = keyWith({at(1, "🇩🇪 Germany 1", std::nullopt)}, u("k"));
    VpnKey connectedCopy = stored;
    connectedCopy.title = u("as it was when connecting");
    VpnConnectionState state;
    state.status = VpnConnectionStatus::connected;
    state.currentKey = connectedCopy;

    EXPECT_EQ(keyOfConnection({stored}, state), stored);
    EXPECT_EQ(keyOfConnection({}, state), connectedCopy); // deleted meanwhile: its own copy
    EXPECT_EQ(keyOfConnection({stored}, VpnConnectionState{}), std::nullopt);
}

// Each step adds a stronger reason to the same key. With pings 80, 20 and 50 the best is b; the
// remembered automatic server c wins over it despite its 50, and the manual choice a wins over
// both despite its 80. A key without servers has no start location.
TEST(ServerInUse, ConnectingStartsOnTheChoiceThenTheLastAutomaticOneThenTheBest)
{
    const VlessStatic a = at(1, "🇩🇪 Germany 1", 80), b = at(2, "🇳🇱 Netherlands 2", 20), c = at(3, "🇫🇮 Finland 3", 50);
    VpnKey key = keyWith({a, b, c});
    EXPECT_EQ(startLocation(key), b);
    key.autoVlessStatic = c;
    EXPECT_EQ(startLocation(key), c);
    key.currentVlessStatic = a;
    EXPECT_EQ(startLocation(key), a);
    EXPECT_EQ(startLocation(VpnKey{}), std::nullopt);
}

} // namespace
