/*
 * Drives the account pages in a real shell window while a local devkit service plays the server.
 * SetUp points the program's addresses at that service, gives it one account with traffic figures,
 * and starts the shell on /auth. Tests then open pages through the router, read properties of
 * named items, and grab the window's pixels. Screenshots are saved in Russian and then English,
 * which leaves the window in English for checks that follow.
 */
#include "app/app_shell.h"
#include "app/bootstrap.h"
#include "core/router/app_router.h"
#include "presentation/providers/account/account_provider.h"
#include "presentation/providers/di/providers.h"
#include "presentation/providers/settings/settings_provider.h"
#include "window_items.h"

#include "connection_fixture.h"
#include "devkit_service.h"
#include "screen_window_fixture.h"
#include "screens/auth/code_scanner.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace {

// The account's screens in the real window, offscreen, over the devkit service: what they show, read
// back from the window's pixels where it matters (the QR code), and screenshots in both languages.
class AccountWindowTest : public ScreenWindowFixture
{
protected:
    static inline const QString host = QStringLiteral("127.0.0.2");
    static inline const std::string token = "tok-window-5b2d4f6a8c0e1b3d5f7a9c2e";

    // The order counts: the service must run before its addresses are known, and the settings must
    // be overridden before bootstrapShell() starts the shell that uses them.
    void SetUp() override
    {
        ScreenWindowFixture::SetUp();
        ASSERT_TRUE(service.isRunning());
        ProgramSettings settings = ProgramSettings::load(home.filePath(QStringLiteral("none.json")));
        // The ordinary and the development addresses get the same value, so the environment in
        // force does not change where requests go.
        settings.apiDomains = settings.devApiDomains = {service.httpUrl(host, QStringLiteral("/api/"))};
        settings.adminApiUrl = settings.devAdminApiUrl = service.httpUrl(host, QStringLiteral("/api"));
        settings.appSecret = service.secret();
        settings.trustedSubscriptionHosts = {host};
        settings.probeUrl = service.httpUrl(host, QStringLiteral("/generate_204"));
        // Captures a copy, since the factory may run after this function's local variable is gone.
        container->overrideWith<ProgramSettings>(
            [settings](ProviderContainer &) { return std::make_unique<ProgramSettings>(settings); });
        // Two tables joined by the token: the e-mail leads to the token, and the token to its keys
        // and traffic. The first traffic type gives its use in bytes (5368709120 is 5 × 1024³, or
        // 5 GiB) and the second in gigabytes, so the statistics page meets both forms.
        service.patchState(
            {{"accounts", {{"user@kelvo.app", {{"token", token}}}}},
             {"tokens",
              {{token,
                {{"keys", Json::array()},
                 {"traffic",
                  {{"tariff",
                    {{"translations", {{{"lang", "en"}, {"name", "Premium"}}, {{"lang", "ru"}, {"name", "Премиум"}}}}}},
                   {"traffic_types",
                    {{{"type_key", "vless"},
                      {"used_bytes", 5368709120LL},
                      {"limit_gb", 100},
                      {"translations",
                       {{{"lang", "en"}, {"name", "VPN traffic"}}, {{"lang", "ru"}, {"name", "VPN-трафик"}}}}},
                     {{"type_key", "white"},
                      {"used_gb", 2.34},
                      {"limit_gb", 1536},
                      {"translations",
                       {{{"lang", "en"}, {"name", "whitelists"}},
                        {{"lang", "ru"}, {"name", "белые списки"}}}}}}}}}}}}}});
        bootstrapShell();
        shell->attach(*container, 10);
        ASSERT_TRUE(waitForScreen(u"/auth"_qs));
    }

    static QQuickItem *child(QQuickItem *root, const char *objectName) { return window_items::named(root, objectName); }
    void open(const QString &location)
    {
        shell->router()->push(location);
        ASSERT_TRUE(waitForScreen(location));
    }
    // The short wait runs the event loop, so a change just made, such as another language, can
    // reach the items before the pixels are taken.
    QImage grab()
    {
        QTest::qWait(50);
        return window()->grabWindow();
    }
    // A failed ASSERT here marks the test as failed but returns from this helper alone; the
    // calling test goes on.
    void saveScreenshot(const QString &name)
    {
        QDir().mkpath(QStringLiteral(KELVO_SCREENSHOT_DIR));
        const QImage image = grab();
        ASSERT_FALSE(image.isNull());
        ASSERT_TRUE(image.save(QStringLiteral(KELVO_SCREENSHOT_DIR "/") + name + QStringLiteral(".png")));
    }
    // `ready` is asked again after each change of language, for up to five seconds, so a page that
    // fills in late is not caught half empty. Left out, the picture is taken at once.
    void screenshots(const QString &state, const std::function<bool()> &ready = {})
    {
        for (const QString lang : {u"ru"_qs, u"en"_qs}) {
            setLanguage(lang);
            if (ready)
                ASSERT_TRUE(QTest::qWaitFor(ready, 5000)) << state.toStdString();
            saveScreenshot(state + u"_"_qs + lang);
        }
    }

    DevkitService service{DevkitService::Options{{host}, {}}};
};

TEST_F(AccountWindowTest, TheCodeOnTheScreenReadsBackAsTheTransfer)
{
    open(u"/keys/qr-add"_qs);
    QQuickItem *code = child(screen(), "qrCode");
    ASSERT_TRUE(code);
    // The text is read anew at each try, and the wait ends when the service holds a transfer under
    // that very text.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return service.state()["qr"].contains(code->property("text").toString().toStdString()); }, 5000));
    const QString qrSec = code->property("text").toString();
    // Read from the whole window, dark page and all, as a camera pointed at the screen would.
    EXPECT_EQ(CodeScanner::decode(grab()), QStringList{qrSec});
    screenshots(u"qr_receive"_qs);
}

TEST_F(AccountWindowTest, ScreenshotsOfTheSignInPages)
{
    open(u"/auth/email"_qs);
    screenshots(u"email_address"_qs);
    // The plus travels as %2B, because a bare + in a query can be read as a blank; the prompt must
    // show it decoded.
    open(u"/auth/email/code?email=user%2Bvpn%40kelvo.app"_qs);
    EXPECT_TRUE(child(screen(), "prompt")->property("text").toString().contains(u"user+vpn@kelvo.app"_qs));
    screenshots(u"email_code"_qs);
    open(u"/auth/telegram"_qs);
    screenshots(u"telegram"_qs);
    open(u"/auth/qr"_qs);
    screenshots(u"qr_camera"_qs);
}

TEST_F(AccountWindowTest, ScreenshotsOfTheUsageStatistics)
{
    open(u"/usage-stats"_qs);
    screenshots(u"usage_stats_signed_out"_qs, [&] { return child(screen(), "needsAuthText")->isVisible(); });
    // Leaves the signed-out page first, so the next push opens the statistics anew for the
    // signed-in account.
    shell->router()->pop();
    await(container->accountProvider().signIn(QString::fromStdString(token), u"user@kelvo.app"_qs));
    open(u"/usage-stats"_qs);
    screenshots(u"usage_stats"_qs, [&] { return child(screen(), "statsList")->isVisible(); });
    // Relies on screenshots() having ended in English; in Russian the plan's name would be
    // "Премиум".
    EXPECT_TRUE(child(screen(), "planText")->property("text").toString().endsWith(u"Premium"_qs));
}

} // namespace
