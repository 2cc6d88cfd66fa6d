/*
 * Checks how links from outside turn into actions, from the plain functions up to the wired
 * program. Two tables drive DeepLinkHandler alone: one for the action a link asks for, one for
 * whether a link is taken at all. The later tests put it behind AppRouter, once in a full provider
 * container and once with an adder that only records its calls. Adding a key is a task that runs
 * after router.go() has returned, so those tests must let the event loop turn before they look at
 * the keys.
 */
#include "core/config/program_settings.h"
#include "core/router/app_router.h"
#include "core/router/deep_link_handler.h"
#include "presentation/providers/di/providers.h"
#include "presentation/providers/vpn/vpn_keys_provider.h"

#include "shell_fixture.h"

#include <QTest>

namespace {

// An empty `expected` means the link asks for nothing, which is a valid result and not an error.
struct ParseCase {
    const char *uri;
    std::optional<DeepLinkAction> expected;
};

// Words for the failure message. get_if gives null for an alternative the variant does not hold,
// so the branches are tried in turn and the last return takes whatever is left. An action type
// added to the variant would be printed as OpenSettingsAction until it gets a branch here.
std::string describe(const std::optional<DeepLinkAction> &a)
{
    if (!a)
        return "none";
    if (auto *add = std::get_if<AddKeyAction>(&*a))
        return "AddKeyAction(" + add->key.toStdString() + ")";
    if (auto *c = std::get_if<ConnectAction>(&*a))
        return "ConnectAction(" + c->keyId.toStdString() + ")";
    return "OpenSettingsAction";
}

class DeepLinkParse : public ::testing::TestWithParam<ParseCase>
{};

TEST_P(DeepLinkParse, GivesTheActionTheLinkAsksFor)
{
    const ParseCase &c = GetParam();
    const auto action = DeepLinkHandler::parse(QUrl(QString::fromUtf8(c.uri)));
    EXPECT_EQ(action, c.expected) << c.uri << ": got " << describe(action) << ", expected " << describe(c.expected);
}

// The rows fix these rules: letter case in the path does not matter, and "add_key" equals
// "add-key". A parameter that is present but empty still counts, so "?key=" gives an addition with
// an empty key while no parameter gives nothing. For connecting, "key_id" wins over "keyId"
// whatever their order in the query.
INSTANTIATE_TEST_SUITE_P(
    Table, DeepLinkParse,
    ::testing::Values(ParseCase{"kelvovpn://app/add-key?key=vless%3A%2F%2Fid%40h%3A443",
                                AddKeyAction{u"vless://id@h:443"_qs}},
                      ParseCase{"https://kelvo.app/add-key?url=https%3A%2F%2Fsub.kelvo.app%2Fs%2F1",
                                AddKeyAction{u"https://sub.kelvo.app/s/1"_qs}},
                      ParseCase{"kelvovpn://app/ADD_KEY?access=abc", AddKeyAction{u"abc"_qs}},
                      // "key" before "url" before "access".
                      ParseCase{"kelvovpn://app/add-key?access=3&url=2&key=1", AddKeyAction{u"1"_qs}},
                      ParseCase{"kelvovpn://app/add-key?access=3&url=2", AddKeyAction{u"2"_qs}},
                      // Form decoding: '+' is a space, "%2B" a plus.
                      ParseCase{"kelvovpn://app/add-key?key=a+b%2Bc", AddKeyAction{u"a b+c"_qs}},
                      ParseCase{"kelvovpn://app/add-key?key=", AddKeyAction{QString()}},
                      ParseCase{"kelvovpn://app/add-key", std::nullopt},
                      ParseCase{"kelvovpn://app/connect?key_id=7", ConnectAction{u"7"_qs}},
                      ParseCase{"kelvovpn://app/connect?keyId=8", ConnectAction{u"8"_qs}},
                      ParseCase{"kelvovpn://app/connect?keyId=8&key_id=7", ConnectAction{u"7"_qs}},
                      ParseCase{"kelvovpn://app/connect", std::nullopt},
                      // An addition without its parameter falls through to the later rules.
                      ParseCase{"kelvovpn://app/add-key/connect?keyId=5", ConnectAction{u"5"_qs}},
                      ParseCase{"kelvovpn://app/add_key/settings", OpenSettingsAction{}},
                      ParseCase{"kelvovpn://app/add_key/settings?key=k", AddKeyAction{u"k"_qs}},
                      ParseCase{"kelvovpn://app/Settings", OpenSettingsAction{}},
                      ParseCase{"kelvovpn://app/home", std::nullopt},
                      // The host is not the path: "kelvovpn://add-key" has an empty path.
                      ParseCase{"kelvovpn://add-key?key=k", std::nullopt}));

struct HandleCase {
    const char *uri;
    bool handled;
};

class DeepLinkCanHandle : public ::testing::TestWithParam<HandleCase>
{};

TEST_P(DeepLinkCanHandle, AcceptsOurSchemeAndTheServicesWebDomainsOnly)
{
    // Hosts are compared whole: "kelvo.app.example.net" begins with a listed domain and must still
    // be refused.
    const QStringList webDomains = {u"kelvo.app"_qs, u"www.kelvo.app"_qs};
    EXPECT_EQ(DeepLinkHandler::canHandle(QUrl(QString::fromUtf8(GetParam().uri)), webDomains), GetParam().handled)
        << GetParam().uri;
}

// Scheme and host match in any letter case, and http counts as well as https. A bare path such as
// "/home" has neither scheme nor host; it must be refused, because the program's own navigations
// have that form.
INSTANTIATE_TEST_SUITE_P(Table, DeepLinkCanHandle,
                         ::testing::Values(HandleCase{"kelvovpn://app/add-key", true}, HandleCase{"KelvoVPN://x", true},
                                           HandleCase{"https://kelvo.app/add-key?key=1", true},
                                           HandleCase{"https://WWW.Kelvo.App/settings", true},
                                           HandleCase{"http://kelvo.app/", true},
                                           HandleCase{"https://kelvo.app.example.net/add-key", false},
                                           HandleCase{"https://example.net/add-key?key=1", false},
                                           HandleCase{"/add-key?key=1", false}, HandleCase{"/home", false}));

// The container's router takes the web domains from the program settings it was given.
class ContainerDeepLinks : public ShellFixture
{};

TEST_F(ContainerDeepLinks, WebDomainsComeFromTheContainersProgramSettings)
{
    ProviderContainer container;
    container.setDataDirectory(home.filePath(u"store"_qs));
    // Changes a copy, so the shared instance keeps its domains for the other tests. The list is
    // replaced rather than extended, which is what takes "kelvo.app" out of it.
    container.overrideWith<ProgramSettings>([](ProviderContainer &) {
        auto s = std::make_unique<ProgramSettings>(ProgramSettings::instance());
        s->deepLinkDomains = {u"links.example.org"_qs};
        return s;
    });
    VpnKeysNotifier &keys = container.vpnKeysProvider();
    // The stored keys are read before any link is followed, so the count below is not taken from a
    // list still loading.
    await(keys.loaded());
    // `n` lands in the id, the server name and the title, so the two keys differ in all three.
    // arg() fills only the lowest-numbered marker, %1, and leaves "%20" alone: for n = 2 the title
    // part becomes "Key%202", read as "Key 2".
    auto linkFor = [](const QString &host, int n) -> QString {
        const QString key = u"vless://"
                            u"0b6f8c1e-4d2a-4a57-9a31-00000000000%1@s%1.example:443?security=reality&pbk="
                            u"F7Zzs5evz6n6EPxLbf4h1HjcoNGD2B7ZA8So-Ok2-A0"
                            "&sid=01&sni=www.example.com&type=tcp#Key%20%1"_qs.arg(n);
        // The key has '&' and '#' of its own. Unencoded, "&sid=01" would become a parameter of the
        // outer link and "#Key" its fragment, and the key would arrive cut short.
        return u"https://"_qs + host + u"/add-key?key="_qs + QString::fromUtf8(QUrl::toPercentEncoding(key));
    };
    AppRouter &router = container.routerProvider();
    router.go(linkFor(u"kelvo.app"_qs, 1)); // a built-in domain, replaced by the settings given
    router.go(linkFor(u"links.example.org"_qs, 2));

    // The additions run in order after their navigations: once the second is in, the first had its turn.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !keys.state().keys.isEmpty(); }, 5000));
    // One key, and it is number 2: the first link was refused, not just slower.
    ASSERT_EQ(keys.state().keys.size(), 1);
    EXPECT_EQ(keys.state().keys.at(0).title, u"Key 2"_qs);
}

// The router's hook: a link on the way adds its key as a separate task and never redirects.
class DeepLinkHook : public ::testing::Test
{
protected:
    struct Call {
        QString input;
        std::optional<QString> title;
    };
    std::vector<Call> calls;
    // Read when the adder runs, not when the router is built, so a test may set it at any time
    // before.
    bool addResult = true;
    // The parameters are taken by value so that they live in the coroutine's own frame. `this` is
    // the fixture, which has to outlive a task still waiting to run.
    DeepLinkKeyAdder adder = [this](QString input, std::optional<QString> title) -> QCoro::Task<bool> {
        calls.push_back({input, title});
        co_return addResult;
    };
};

TEST_F(DeepLinkHook, AddsTheKeyAfterTheNavigationAndLetsTheNavigationGoOn)
{
    AppRouter router(AppRoutes::splash(), deepLinkRedirect(adder, {u"kelvo.app"_qs}));
    const QString link = u"https://kelvo.app/add-key?url=vless%3A%2F%2Fu%40h%3A1"_qs;
    router.go(link);

    // No event loop runs between go() and this check, so an addition made directly inside go()
    // would already show in `calls`.
    EXPECT_TRUE(calls.empty()) << "the addition must not run inside the navigation step";
    EXPECT_EQ(router.location(), link); // not redirected anywhere
    // The route table has no "/add-key", so the link itself ends on the error page; the key is
    // added all the same.
    EXPECT_TRUE(router.currentPage().isError);

    ASSERT_TRUE(QTest::qWaitFor([&] { return !calls.empty(); }, 2000));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].input, u"vless://u@h:1"_qs);
    EXPECT_EQ(calls[0].title, std::nullopt);
}

TEST_F(DeepLinkHook, OtherActionsAndForeignHostsChangeNothing)
{
    addResult = false;
    AppRouter router(AppRoutes::splash(), deepLinkRedirect(adder, {u"kelvo.app"_qs}));
    // Two links of our scheme that ask for something else, an addition on a host not in the list,
    // and a path inside the program that happens to carry a "key" parameter.
    for (const QString &link : {u"kelvovpn://app/connect?keyId=k1"_qs, u"kelvovpn://app/settings"_qs,
                                u"https://example.net/add-key?key=k"_qs, u"/keys/add?key=k"_qs}) {
        router.go(link);
        EXPECT_EQ(router.location(), link);
    }
    // Gives a wrongly queued addition its turn; without this `calls` would be empty whether or not
    // one was waiting.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(calls.empty());
}

} // namespace
