/*
 * Checks the way from a location to a screen, and the stack of pages built on it. matchLocation()
 * turns a URL and an optional extra value into a screen name with arguments, using the patterns of
 * routeTable(). AppRouter lets its redirect hook change the location first, then keeps the
 * resulting page: go() replaces the stack, push() adds to it and pop() takes the top page off.
 * Screens are compared by name, so no window is needed, and router calls take effect before they
 * return, so nothing here waits.
 */
#include "core/router/app_router.h"
#include "core/router/routes.h"

#include "test_support.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// `arguments` is compared as a whole map, so an argument too many fails just like a missing one.
// It is not looked at when `screen` is null.
struct MatchCase {
    const char *location;
    const char *screen; // nullptr: no route takes it
    QVariantMap arguments;
};

class RouteMatching : public ::testing::TestWithParam<MatchCase>
{};

TEST_P(RouteMatching, LocationResolvesToScreenAndArguments)
{
    const MatchCase &c = GetParam();
    const auto match = matchLocation(QUrl(QString::fromUtf8(c.location)));
    if (!c.screen) {
        // The message reads `match`, which is fine here: it is only built when the check fails,
        // that is, when there is a match.
        EXPECT_FALSE(match.has_value()) << c.location << " matched " << match->pattern.toStdString();
        return;
    }
    ASSERT_TRUE(match.has_value()) << c.location;
    EXPECT_EQ(match->screen, QString::fromUtf8(c.screen)) << c.location;
    EXPECT_EQ(match->arguments, c.arguments) << c.location;
}

// Lets a row write its arguments in place with plain literals. A name given twice would keep its
// last value.
QVariantMap args(std::initializer_list<std::pair<const char *, QVariant>> list)
{
    QVariantMap map;
    for (const auto &[k, v] : list)
        map.insert(QString::fromUtf8(k), v);
    return map;
}

// A slash at the end is ignored, but letter case counts: "/Home" matches nothing, and
// "app-list/Bypassed" matches with `bypassed` false, since only the exact word gives true. An id
// is decoded after the path is split, so "/keys/a%2Fb" is one id "a/b", while "/keys/add/more" has
// a segment too many. A missing query value or extra still gives its argument, holding an empty
// string or an empty variant.
INSTANTIATE_TEST_SUITE_P(
    Table, RouteMatching,
    ::testing::Values(
        MatchCase{"/", "SplashScreen", {}}, MatchCase{"/auth", "AuthScreen", {}},
        MatchCase{"/auth/email", "EmailAuthScreen", {}},
        MatchCase{"/auth/email/code?email=a%40b.c", "EmailCodeScreen", args({{"email", QStringLiteral("a@b.c")}})},
        MatchCase{"/auth/email/code?email=a+b%2Bc", "EmailCodeScreen", args({{"email", QStringLiteral("a b+c")}})},
        MatchCase{"/auth/email/code", "EmailCodeScreen", args({{"email", QString()}})},
        MatchCase{"/home", "MainShell", args({{"initialTab", 0}})},
        MatchCase{"/setup", "MainShell", args({{"initialTab", 1}})}, MatchCase{"/keys", "KeysScreen", {}},
        MatchCase{"/keys/", "KeysScreen", {}},
        // The fixed paths under /keys/ win over a key whose id would be the same word.
        MatchCase{"/keys/add", "AddKeyScreen", args({{"keyId", QString()}, {"pasteOnOpen", false}})},
        MatchCase{"/keys/qr-add", "KeyAddQrScreen", {}},
        MatchCase{"/keys/3f2a-9c", "AddKeyScreen", args({{"keyId", QStringLiteral("3f2a-9c")}})},
        MatchCase{"/keys/a%2Fb", "AddKeyScreen", args({{"keyId", QStringLiteral("a/b")}})},
        MatchCase{"/keys/add/more", nullptr, {}}, MatchCase{"/auth/telegram", "TelegramAuthScreen", {}},
        MatchCase{"/auth/qr", "QrAuthScreen", args({{"key", QVariant()}})},
        MatchCase{"/locations", "LocationsScreen", {}}, MatchCase{"/settings", "SettingsScreen", {}},
        MatchCase{"/about", "AboutScreen", {}}, MatchCase{"/beta-version", "BetaVersionScreen", {}},
        MatchCase{"/invite-friends", "InviteFriendsScreen", {}}, MatchCase{"/usage-stats", "UsageStatsScreen", {}},
        MatchCase{"/my-devices", "MyDevicesScreen", {}}, MatchCase{"/split-tunneling", "SplitTunnelingScreen", {}},
        MatchCase{"/split-tunneling/apps", "SplitTunnelingSettingsScreen", {}},
        MatchCase{"/split-tunneling/app-list/bypassed", "SplitTunnelingAppListScreen", args({{"bypassed", true}})},
        MatchCase{"/split-tunneling/app-list/routed", "SplitTunnelingAppListScreen", args({{"bypassed", false}})},
        MatchCase{"/split-tunneling/app-list/Bypassed", "SplitTunnelingAppListScreen", args({{"bypassed", false}})},
        MatchCase{"/split-tunneling/app-list", nullptr, {}}, MatchCase{"/Home", nullptr, {}},
        MatchCase{"/nowhere", nullptr, {}}));

// Ctrl+V on the ways of adding opens the add page with {paste: true}: the page takes the clipboard.
TEST(RouteTable, TheAddPageTakesTheClipboardOnlyWhenAsked)
{
    // Without a match this returns an invalid variant, which differs from false, so a lost route
    // cannot pass for "not asked".
    const auto paste = [](const QVariant &extra) {
        const auto match = matchLocation(QUrl(u"/keys/add"_qs), extra);
        return match ? match->arguments.value(u"pasteOnOpen"_qs) : QVariant();
    };
    EXPECT_EQ(paste(QVariantMap{{u"paste"_qs, true}}), QVariant(true));
    EXPECT_EQ(paste(QVariantMap{{u"paste"_qs, false}}), QVariant(false));
    // The word alone is not enough: the extra has to be a map with a true "paste" entry.
    EXPECT_EQ(paste(u"paste"_qs), QVariant(false));
    EXPECT_EQ(paste(QVariant()), QVariant(false));
}

TEST(RouteTable, IsRegisteredInTheGivenOrder)
{
    QStringList patterns;
    for (const RouteDefinition &r : routeTable())
        patterns << r.pattern;
    // The order is part of the check, as "/keys/:keyId" also fits "/keys/add" and "/keys/qr-add"
    // and has to stay behind them.
    const QStringList expected = {u"/"_qs,
                                  u"/auth"_qs,
                                  u"/auth/email"_qs,
                                  u"/auth/email/code"_qs,
                                  u"/home"_qs,
                                  u"/setup"_qs,
                                  u"/keys"_qs,
                                  u"/keys/add"_qs,
                                  u"/keys/qr-add"_qs,
                                  u"/keys/:keyId"_qs,
                                  u"/auth/telegram"_qs,
                                  u"/auth/qr"_qs,
                                  u"/locations"_qs,
                                  u"/settings"_qs,
                                  u"/about"_qs,
                                  u"/beta-version"_qs,
                                  u"/invite-friends"_qs,
                                  u"/usage-stats"_qs,
                                  u"/my-devices"_qs,
                                  u"/split-tunneling"_qs,
                                  u"/split-tunneling/apps"_qs,
                                  u"/split-tunneling/app-list/:category"_qs};
    EXPECT_EQ(patterns, expected);
    EXPECT_EQ(AppRoutes::keyDetailsPath(u"abc"_qs), u"/keys/abc"_qs);
    // Feeds the built path back through the table, so the builder and the pattern cannot drift
    // apart unnoticed.
    EXPECT_EQ(matchLocation(QUrl(AppRoutes::keyDetailsPath(u"abc"_qs)))->arguments.value(u"keyId"_qs), u"abc"_qs);
}

TEST(RouteMatching, QrAuthCarriesTheNavigationsExtraObject)
{
    // The object cannot be read from the URL, which is the bare "/auth/qr"; it has to come through
    // unchanged as the "key" argument.
    const QVariant key = QVariantMap{{u"id"_qs, u"k1"_qs}};
    const auto match = matchLocation(QUrl(u"/auth/qr"_qs), key);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->arguments.value(u"key"_qs), key);
}

TEST(AppRouterTest, GoReplacesPushAddsPopRemovesDownToTheLastPage)
{
    AppRouter router(AppRoutes::splash());
    // Connected after the router is built, so its first page is not among the recorded changes.
    QSignalSpy spy(&router, &AppRouter::navigated);
    EXPECT_EQ(router.currentPage().match.screen, u"SplashScreen"_qs);

    router.go(u"/home"_qs);
    router.push(u"/keys"_qs);
    router.push(u"/keys/add"_qs);
    // Three, not four: go() put "/home" in the place of the splash page, and the two pushes came
    // on top.
    ASSERT_EQ(router.pages().size(), 3);
    EXPECT_TRUE(router.canPop());
    EXPECT_EQ(router.location(), u"/keys/add"_qs);

    router.pop();
    EXPECT_EQ(router.location(), u"/keys"_qs);
    // Called with two pages on the stack, "/home" and "/keys"; both go, and "/setup" is left
    // alone.
    router.go(u"/setup"_qs);
    ASSERT_EQ(router.pages().size(), 1);
    EXPECT_EQ(router.currentPage().match.arguments.value(u"initialTab"_qs), 1);
    EXPECT_FALSE(router.canPop());

    router.pop(); // nothing below the last page
    EXPECT_EQ(router.location(), u"/setup"_qs);

    // Five entries for six calls: the pop() on the last page changed nothing and must not be
    // announced.
    const QList<AppRouter::Change> changes = {AppRouter::Change::replaced, AppRouter::Change::pushed,
                                              AppRouter::Change::pushed, AppRouter::Change::popped,
                                              AppRouter::Change::replaced};
    // Has to stop the test on a mismatch, since the loop below indexes the spy by the expected
    // list.
    ASSERT_EQ(spy.size(), changes.size());
    for (qsizetype i = 0; i < changes.size(); ++i)
        EXPECT_EQ(spy.at(i).at(0).value<AppRouter::Change>(), changes[i]) << i;
    // Pages are told apart even when they show the same screen.
    router.push(u"/setup"_qs);
    // Both pages show "/setup" with equal arguments, so the key is what tells them apart.
    EXPECT_NE(router.pages().at(0).key, router.pages().at(1).key);
}

TEST(AppRouterTest, UnknownLocationShowsTheErrorPageWithThatLocation)
{
    AppRouter router(AppRoutes::splash());
    router.push(u"/no/such/page?x=1"_qs);
    // Taken after the push, as the reference points at the page now on top.
    const RouterPage &page = router.currentPage();
    EXPECT_TRUE(page.isError);
    EXPECT_EQ(page.match.screen, u"ErrorPage"_qs);
    // The query is kept too, so the page can show exactly what was asked for.
    EXPECT_EQ(page.match.arguments.value(u"location"_qs), u"/no/such/page?x=1"_qs);
    // The error page is pushed like any other, with the splash page still below it to go back to.
    EXPECT_TRUE(router.canPop());
}

TEST(AppRouterTest, FollowsAtMostFiveRedirects)
{
    // "/r<n>" redirects to "/r<n+1>" until `stopAt`, where it stays.
    int stopAt = 0;
    int calls = 0;
    // Holds `stopAt` and `calls` by reference, so one router serves both rounds. Each location the
    // hook returns is put to the hook again until it answers nothing, as it does for "/home".
    AppRouter router(AppRoutes::splash(), [&](const QUrl &url) -> std::optional<QString> {
        ++calls;
        const QString path = url.path();
        if (!path.startsWith(u"/r"_qs))
            return std::nullopt;
        // Drops the "/r" and reads the rest: "/r3" gives 3, and the next location is "/r4".
        const int n = path.mid(2).toInt();
        if (n >= stopAt)
            return AppRoutes::home();
        return u"/r%1"_qs.arg(n + 1);
    });

    stopAt = 4; // /r0 -> r1 -> r2 -> r3 -> r4 -> /home: five redirects
    router.go(u"/r0"_qs);
    EXPECT_FALSE(router.currentPage().isError);
    EXPECT_EQ(router.location(), u"/home"_qs);

    stopAt = 5; // one more is one too many
    // Forgets the calls of the first round, so that the count below covers the second alone.
    calls = 0;
    router.go(u"/r0"_qs);
    EXPECT_TRUE(router.currentPage().isError);
    EXPECT_EQ(router.currentPage().match.arguments.value(u"error"_qs), u"too many redirects"_qs);
    // Asked once each for /r0 to /r5. The first five answers are followed; the sixth, "/home",
    // would be redirect number six and brings the error page instead.
    EXPECT_EQ(calls, 6);
}

} // namespace
