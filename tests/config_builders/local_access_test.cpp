// The configurations as the client writes them for a connection: every local port asks for the
// connection's own credentials, and the two programs agree on them.

#include "core/utils/local_access.h"
#include "core/utils/sing_box_config_builder.h"
#include "core/utils/xray_config_builder.h"

#include "test_support.h"

namespace {

// The key carries no user name, password or secret, so any of those found in the two documents
// below must have come from the LocalAccess argument.
VpnKey oneServerKey()
{
    VlessStatic s;
    s.tag = QStringLiteral("vless-out-1");
    s.title = QStringLiteral("Germany");
    s.address = QStringLiteral("s1.example");
    s.port = 443;
    s.uuid = QStringLiteral("0b6f8c1e-4d2a-4a57-9a31-000000000001");
    VpnKey key;
    key.id = QStringLiteral("k1");
    key.title = QStringLiteral("K");
    key.vlessStatics = {s};
    return key;
}

TEST(LocalAccess, EveryPortOfAConnectionAsksForItsOwnCredentials)
{
    // The quote inside the password tests escaping. Pasted in raw it would break the JSON,
    // value_or would give a null document and the is_object check would stop the test.
    const LocalAccess access{QStringLiteral("kelvo-user"), QStringLiteral("p4ss\"word"), QStringLiteral("s3cret"),
                             QStringLiteral("/run/user/1000/kelvo-xray-api-13000")};
    const Json xray = json::parse(XrayConfigBuilder::build(13000, 13001, oneServerKey(),
                                                           QStringLiteral("http://p/generate_204"), access))
                          .value_or(Json());
    ASSERT_TRUE(xray.is_object());
    // One inbound, the SOCKS one, with the account; xray's API on the private socket, made owner-only.
    ASSERT_EQ(xray["inbounds"].size(), 1u);
    const Json &socks = xray["inbounds"][0];
    EXPECT_EQ(socks["settings"]["auth"], "password");
    EXPECT_EQ(socks["settings"]["accounts"], Json::parse(R"([{"user":"kelvo-user","pass":"p4ss\"word"}])"));
    EXPECT_EQ(xray["api"]["listen"], "/run/user/1000/kelvo-xray-api-13000,0600");
    // contains must come before the lookup, because reading a missing key of a const Json is
    // undefined. With the API on a socket there is no api-in inbound left for a rule to name.
    for (const Json &rule : xray["routing"]["rules"])
        EXPECT_FALSE(rule.contains("inboundTag") && rule["inboundTag"][0] == "api-in") << rule.dump();

    // 13001 is the SOCKS port given to xray above, so sing-box logs in there with the very account
    // that xray expects.
    const Json singBox = json::parse(SingBoxConfigBuilder::build(QStringLiteral("sb.log"), 13002,
                                                                 SplitTunnelingConfig::off(), 13001, access))
                             .value_or(Json());
    const Json &out = singBox["outbounds"][0];
    EXPECT_EQ(out["tag"], "socks-out");
    EXPECT_EQ(out["username"], "kelvo-user");
    EXPECT_EQ(out["password"], "p4ss\"word");
    EXPECT_EQ(singBox["experimental"]["clash_api"]["secret"], "s3cret");
}

TEST(LocalAccess, EachConnectionGetsFreshUnguessableCredentials)
{
    // Two calls are needed to show that the values are not constants. The user name is only
    // checked for being non-empty, so it may repeat between connections.
    const LocalAccess a = LocalAccess::generate(), b = LocalAccess::generate();
    for (const QString *field : {&a.socksUser, &a.socksPassword, &a.clashSecret})
        EXPECT_FALSE(field->isEmpty());
    EXPECT_GE(a.socksPassword.size(), 32);
    EXPECT_GE(a.clashSecret.size(), 32);
    EXPECT_NE(a.socksPassword, b.socksPassword);
    EXPECT_NE(a.clashSecret, b.clashSecret);
    // Checked within one connection: the SOCKS password must not double as the Clash API secret.
    EXPECT_NE(a.socksPassword, a.clashSecret);
}

} // namespace
