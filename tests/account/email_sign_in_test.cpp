/*
 * Walks through signing in by e-mail, from the address page to the code page and on to the
 * account's keys. View models are driven directly, with a scripted dialog service in place of the
 * user and a local service in place of the server. Rules added to that service replace its usual
 * answers, while its recorded requests and state show what was really sent. Tables cover the
 * address check, the wording of waits, and the ways each step can fail. The waits rely on the view
 * models' `finished` signal, which marks the end of a piece of work whether it succeeded or not.
 */
#include "account_fixture.h"

#include "email_auth_errors.h"
#include "screens/auth/email_auth_view_model.h"
#include "screens/auth/email_code_view_model.h"

#include <QSignalSpy>

namespace {

// ---- the address and the wait of a rate limit ----------------------------------------------------------

struct EmailCase {
    // UTF-8 text, read with fromUtf8, so the table can hold addresses outside ASCII.
    const char *text;
    bool valid;
};

class EmailPattern : public ::testing::TestWithParam<EmailCase>
{};

TEST_P(EmailPattern, TellsAnAddressFromOtherText)
{
    EXPECT_EQ(EmailAuthViewModel::isValidEmail(QString::fromUtf8(GetParam().text)), GetParam().valid)
        << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Table, EmailPattern,
                         ::testing::Values(EmailCase{"a@b.c", true}, EmailCase{"  user+vpn@kelvo.app \n", true},
                                           EmailCase{"имя@почта.рф", true}, EmailCase{"a@b", false},
                                           EmailCase{"a@@b.c", false}, EmailCase{"a@b@c.d", false},
                                           EmailCase{"a b@c.d", false}, EmailCase{"a@b .c", false},
                                           EmailCase{"@b.c", false}, EmailCase{"", false}));

// `retryAfter` is in seconds, and `scope` names the period of the limit. Either can be absent, as
// in an answer that gives no details.
struct WaitCase {
    std::optional<int> retryAfter;
    std::optional<QString> scope;
    const char *expected;
};

class RetryAfterText : public ::testing::TestWithParam<WaitCase>
{};

TEST_P(RetryAfterText, SaysHowLongToWait)
{
    const WaitCase &c = GetParam();
    const EmailAuthErrorText text = resolveEmailAuthError(AuthError(EmailAuthError::rateLimit, c.retryAfter, c.scope));
    EXPECT_EQ(text.title, u"Too many requests"_qs);
    EXPECT_EQ(text.message, u"Please try again in "_qs + QString::fromUtf8(c.expected));
}

// A positive number of seconds wins over the scope: 125 is 2 × 60 + 5, hence "2 min 5 sec"
// although the scope says hour. The minutes appear from 60 on, so 59 is just "59 sec". Zero, a
// negative number or none at all falls back on the scope: a day reads "24 hours", and an hour or
// no scope reads "1 hour".
INSTANTIATE_TEST_SUITE_P(Table, RetryAfterText,
                         ::testing::Values(WaitCase{125, u"hour"_qs, "2 min 5 sec"}, WaitCase{60, {}, "1 min 0 sec"},
                                           WaitCase{59, {}, "59 sec"}, WaitCase{0, u"day"_qs, "24 hours"},
                                           WaitCase{-5, u"hour"_qs, "1 hour"}, WaitCase{{}, {}, "1 hour"}));

// ---- the address page -------------------------------------------------------------------------------

class EmailAuthPage : public AccountTest
{
protected:
    // The base class goes first, because it prepares the account, dialogs and router that the view
    // model is given here.
    void SetUp() override
    {
        AccountTest::SetUp();
        router.push(u"/auth/email"_qs);
        viewModel = std::make_unique<EmailAuthViewModel>();
        viewModel->setAccount(&account());
        viewModel->setDialogs(&dialogs);
        viewModel->setRouter(&routerBridge);
    }
    // The view model holds pointers to what the base class owns, so it has to go before the base
    // class cleans up.
    void TearDown() override
    {
        viewModel.reset();
        AccountTest::TearDown();
    }
    // Submits and waits for one of two ends: the work has finished, or an alert is open. The
    // second is needed because an alert no tap was queued for stays open until the test closes it.
    // The spy is made before submit(), so a signal sent at once is not missed.
    void submit(const QString &text)
    {
        QSignalSpy finished(viewModel.get(), &EmailAuthViewModel::finished);
        viewModel->setEmail(text);
        viewModel->submit();
        ASSERT_TRUE(waitFor([&] { return finished.size() == 1 || dialogService.isAlertOpen(); }));
    }
    std::unique_ptr<EmailAuthViewModel> viewModel;
};

TEST_F(EmailAuthPage, APlusInTheAddressReachesTheCodePageAndTheCodeIsMailedToIt)
{
    EXPECT_FALSE(viewModel->canContinue());
    // The blanks stay in the field and are passed on by submit() below, so the trimming tested
    // here is the view model's own.
    viewModel->setEmail(u"  user+vpn@kelvo.app "_qs);
    EXPECT_TRUE(viewModel->canContinue());
    submit(viewModel->email());

    EXPECT_TRUE(dialogService.alerts.isEmpty());
    // The path is compared without its query; the address is then checked as a decoded argument,
    // where a lost plus would show as a blank.
    ASSERT_EQ(router.currentPage().match.path, u"/auth/email/code"_qs);
    EXPECT_EQ(router.currentPage().match.arguments.value(u"email"_qs).toString(), u"user+vpn@kelvo.app"_qs);
    const Json codes = service.state()["email_codes"];
    // Also shows that a request arrived, which the loop below cannot do alone: with no matching
    // request it would check nothing.
    EXPECT_TRUE(codes.contains(email)) << codes.dump();
    // The request went to the admin API with the application secret, the address trimmed.
    for (const Json &r : service.requests())
        if (r["path"] == "/api/tv/auth/request-email-code") {
            EXPECT_EQ(r["headers"]["X-App-Secret"], service.secret().toStdString());
            // The recorded body is text, so it is parsed before comparing; spacing then does not
            // matter, while an extra field would fail.
            EXPECT_EQ(Json::parse(r["body"].get<std::string>()), Json({{"email", email}}));
        }
}

struct RequestCase {
    const char *name;
    Json rule; // the service's answer; null: the service cannot be reached
    const char *expectedMessage;
    const char *expectedLog; // a line of app.log that must be there ("" for none)
};

// Takes its parameter through WithParamInterface because the fixture already derives from the test
// class; TestWithParam would bring in a second such base.
class EmailRequestFailure : public EmailAuthPage, public ::testing::WithParamInterface<RequestCase>
{};

TEST_P(EmailRequestFailure, ShowsItsErrorAndStays)
{
    const RequestCase &c = GetParam();
    // Without a listener the connection itself fails, which is a different path from a service
    // that answers with an error status.
    if (c.rule.is_null())
        service.setListener(u"http"_qs, host, false);
    else
        service.addRule(c.rule);
    submit(QString::fromStdString(email));
    ASSERT_TRUE(dialogService.isAlertOpen());
    EXPECT_EQ(dialogService.lastAlert().request.title, u"Alert"_qs);
    EXPECT_EQ(lastAlertMessage(), QString::fromUtf8(c.expectedMessage));
    EXPECT_EQ(router.location(), u"/auth/email"_qs);
    // An empty text is contained in any text, so cases that expect no special line pass here
    // without a branch of their own. The whole log is printed on failure.
    EXPECT_TRUE(logText().contains(QString::fromUtf8(c.expectedLog))) << logText().toStdString();
    dialogService.tap(u"close"_qs);
    // Checked after the alert is closed: the page must then be free for another try.
    EXPECT_FALSE(viewModel->loading());
}

const char *const network = "Error\n\nCheck your internet connection";

// A day is 86400 seconds, or 1440 minutes, which is where larger waits stop. The figure 2147483648
// is one more than a 32-bit int can hold; wrapped, it would turn negative and the message would
// fall back to "1 hour", so the expected text tells the two apart. A 429 with a plain text body
// has no figure to read and does get "1 hour". A 500 shows the user a general message, while its
// status and body go to the log. The case names become part of the test names, so they hold
// letters alone.
INSTANTIATE_TEST_SUITE_P(
    Table, EmailRequestFailure,
    ::testing::Values(
        RequestCase{"NotRegistered",
                    {{"path", "/api/tv/auth/request-email-code"}, {"status", 404}},
                    "User with this email is not registered\n\nYou can register on our website or in the bot.",
                    ""},
        RequestCase{"RateLimited",
                    {{"path", "/api/tv/auth/request-email-code"},
                     {"status", 429},
                     {"body", {{"detail", {{"retry_after", 125}, {"scope", "hour"}}}}}},
                    "Too many requests\n\nPlease try again in 2 min 5 sec",
                    ""},
        // Figures beyond a day (one past a 32-bit int among them) are held to a day, never wrapped.
        RequestCase{"RateLimitedForAges",
                    {{"path", "/api/tv/auth/request-email-code"},
                     {"status", 429},
                     {"body", {{"detail", {{"retry_after", 1'000'000'000}}}}}},
                    "Too many requests\n\nPlease try again in 1440 min 0 sec",
                    ""},
        RequestCase{"RateLimitedBeyondInt",
                    {{"path", "/api/tv/auth/request-email-code"},
                     {"status", 429},
                     {"body", {{"detail", {{"retry_after", 2'147'483'648LL}}}}}},
                    "Too many requests\n\nPlease try again in 1440 min 0 sec",
                    ""},
        RequestCase{"RateLimitedWithoutDetail",
                    {{"path", "/api/tv/auth/request-email-code"}, {"status", 429}, {"body", "slow down"}},
                    "Too many requests\n\nPlease try again in 1 hour",
                    ""},
        RequestCase{"ServerError",
                    {{"path", "/api/tv/auth/request-email-code"}, {"status", 500}, {"body", "boom"}},
                    "Error\n\nAuthorization error, please try again later",
                    "[WARN] [EmailAuth] requestEmailCode unexpected status: 500, body: boom"},
        RequestCase{"Unreachable", nullptr, network, "[ERROR] [EmailAuth] requestEmailCode failed"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(EmailAuthPage, AnInvalidAddressIsNeitherSentNorAccepted)
{
    // Lacks the dot after the @. submit() is called although canContinue() is false, so it has to
    // check the address again itself.
    viewModel->setEmail(u"user@kelvo"_qs);
    EXPECT_FALSE(viewModel->canContinue());
    viewModel->submit();
    // No waiting is needed: the refusal happens inside submit(), before anything is sent.
    ASSERT_TRUE(dialogService.isAlertOpen());
    EXPECT_EQ(lastAlertMessage(), u"Error\n\nInvalid email format"_qs);
    EXPECT_EQ(requestsTo("/api/tv/auth/request-email-code"), 0);
}

// ---- the code page ------------------------------------------------------------------------------------

class EmailCodePage : public AccountTest
{
protected:
    // The code page's route is pushed before open(), which takes the address from the current
    // page's arguments. The address page stays beneath it in the router. Asking for a code here
    // means that every test of this fixture starts with one request-email-code call already
    // counted.
    void SetUp() override
    {
        AccountTest::SetUp();
        router.push(u"/auth/email"_qs);
        router.push(u"/auth/email/code?email=user%2Bvpn%40kelvo.app"_qs);
        open();
        // The service mailed a code.
        await(account().api().requestEmailCode(QString::fromStdString(email)));
        // Taken from the service's state, as the user would take it from the mail. Tests that need
        // a correct code type this one.
        code = QString::fromStdString(service.state()["email_codes"][email]["code"].get<std::string>());
    }
    void TearDown() override
    {
        viewModel.reset();
        AccountTest::TearDown();
    }
    // Builds the view model and wires it up by hand, with the address decoded from the route.
    void open()
    {
        viewModel = std::make_unique<EmailCodeViewModel>();
        viewModel->setEmail(router.currentPage().match.arguments.value(u"email"_qs).toString());
        viewModel->setAccount(&account());
        viewModel->setSettings(&container->settingsProvider());
        viewModel->setKeyActions(providers->keyActions());
        viewModel->setDialogs(&dialogs);
        viewModel->setRouter(&routerBridge);
    }
    // Types `text` and waits until the check it started has ended (answering its alerts with `taps`).
    void typeAndWait(const QString &text, QStringList taps = {})
    {
        // The spy and the queued taps have to be in place before setCode(), since a sixth digit
        // starts the check straight away. Each call makes a fresh spy, so it counts the checks
        // from this call on. `text` must complete six digits, or no check starts and the wait
        // fails.
        QSignalSpy finished(viewModel.get(), &EmailCodeViewModel::finished);
        dialogService.queuedTaps = std::move(taps);
        viewModel->setCode(text);
        ASSERT_TRUE(waitFor([&] { return finished.size() == 1; }));
        EXPECT_FALSE(viewModel->loading());
    }

    std::unique_ptr<EmailCodeViewModel> viewModel;
    QString code;
};

TEST_F(EmailCodePage, TheFieldKeepsSixDigitsAndThePastedCodeLosesItsBlanks)
{
    // The letter is dropped and the digits close up: "12a3" becomes "123". Both inputs stay below
    // six digits, so neither may start a check; the last two lines confirm that.
    viewModel->setCode(u"12a3"_qs);
    EXPECT_EQ(viewModel->code(), u"123"_qs);
    viewModel->setCode(u"1 2 3 4 5"_qs);
    EXPECT_EQ(viewModel->code(), u"12345"_qs);
    EXPECT_FALSE(viewModel->loading());
    EXPECT_EQ(requestsTo("/api/tv/auth/verify-email-code"), 0);
}

TEST_F(EmailCodePage, TheSixthDigitStartsExactlyOneCheck)
{
    // The check waits a moment on the service, so the user can go on typing while it runs.
    service.addRule({{"path", "/api/tv/auth/verify-email-code"},
                     {"status", 400},
                     {"delay_ms", 300},
                     {"times", 1},
                     {"body", {{"detail", {{"error", "invalid_code"}}}}}});
    QSignalSpy finished(viewModel.get(), &EmailCodeViewModel::finished);
    // Queued ahead, because the alert comes up while the test is waiting and nothing else would
    // close it.
    dialogService.queuedTaps = {u"close"_qs};
    viewModel->setCode(u"123456"_qs);
    // Already true when setCode() returns, before any answer can have arrived.
    EXPECT_TRUE(viewModel->loading());
    viewModel->setCode(u"1234567"_qs); // a seventh digit is refused
    viewModel->setCode(u"12345"_qs);
    // The field goes from five digits back to six, which would start a check if none were running.
    // The count of one request below shows that it did not.
    viewModel->setCode(u"123459"_qs); // deleted and typed again while the check runs
    ASSERT_TRUE(waitFor([&] { return finished.size() == 1; }));
    EXPECT_EQ(requestsTo("/api/tv/auth/verify-email-code"), 1);
    EXPECT_EQ(lastAlertMessage(), u"Invalid code\n\nThe code is incorrect. Please try again."_qs);
    EXPECT_EQ(viewModel->code(), QString()); // emptied: the next six digits start a new check

    // The rule was for one use, so this time the service judges the code itself. The second
    // request also proves that the refused check had fully let go.
    typeAndWait(code);
    EXPECT_EQ(requestsTo("/api/tv/auth/verify-email-code"), 2);
    EXPECT_EQ(router.location(), u"/home"_qs);
}

struct VerifyCase {
    const char *name;
    Json rule;
    const char *expectedMessage;
};

// Inherits the code page with its mailed code, so the code typed is right and the refusal comes
// from the rule alone.
class EmailCodeRefused : public EmailCodePage, public ::testing::WithParamInterface<VerifyCase>
{};

TEST_P(EmailCodeRefused, EmptiesTheFieldAndSignsNobodyIn)
{
    service.addRule(GetParam().rule);
    typeAndWait(code, {u"close"_qs});
    EXPECT_EQ(lastAlertMessage(), QString::fromUtf8(GetParam().expectedMessage));
    EXPECT_EQ(viewModel->code(), QString());
    EXPECT_FALSE(account().state().signedIn);
    // The user stays on the code page and can type another code at once.
    EXPECT_EQ(router.location(), u"/auth/email/code?email=user%2Bvpn%40kelvo.app"_qs);
}

// An expired code has a message of its own. An error name the program does not know gets the
// general message, and so does a 200 whose token is empty: success by its status, but with nothing
// to sign in with.
INSTANTIATE_TEST_SUITE_P(
    Table, EmailCodeRefused,
    ::testing::Values(VerifyCase{"Expired",
                                 {{"path", "/api/tv/auth/verify-email-code"},
                                  {"status", 400},
                                  {"body", {{"detail", {{"error", "code_expired"}}}}}},
                                 "Code expired\n\nThe code has expired. Please request a new one."},
                      VerifyCase{"OtherRefusal",
                                 {{"path", "/api/tv/auth/verify-email-code"},
                                  {"status", 400},
                                  {"body", {{"detail", {{"error", "banned"}}}}}},
                                 "Error\n\nAuthorization error, please try again later"},
                      VerifyCase{
                          "NoToken",
                          {{"path", "/api/tv/auth/verify-email-code"}, {"status", 200}, {"body", {{"token", ""}}}},
                          "Error\n\nAuthorization error, please try again later"}),
    [](const auto &info) { return std::string(info.param.name); });

// One sign-in with a correct code, told apart by what was stored before and what the keys call
// answers. `served` fills the service's state, and `rule`, when given, overrides the answer made
// from it.
struct KeysCase {
    const char *name;
    bool hadKeys;
    Json served;
    Json rule; // replaces the answer of /tv/keys when set
    QStringList expectedAlerts;
    const char *expectedMessage;
    int expectedKeys;
    bool wentHome;
    bool stillSignedIn;
};

class EmailSignIn : public EmailCodePage, public ::testing::WithParamInterface<KeysCase>
{};

TEST_P(EmailSignIn, AddsTheAccountsKeysAndEndsWhereTheCaseSays)
{
    const KeysCase &c = GetParam();
    // The same link is the first entry of `twoKeys`, so a case with a stored key and both served
    // ends with two keys, not three.
    if (c.hadKeys)
        ASSERT_TRUE(await(keys().addKey(accountLink(1))));
    serveKeys(c.served);
    if (!c.rule.is_null())
        service.addRule(c.rule);
    // One tap for each expected alert. With fewer, an alert would stay open and the wait for the
    // end would run out.
    QStringList taps;
    for (int i = 0; i < c.expectedAlerts.size(); ++i)
        taps << u"close"_qs;
    typeAndWait(code, taps);

    EXPECT_EQ(alertTitles(), c.expectedAlerts);
    if (c.expectedMessage[0])
        EXPECT_EQ(lastAlertMessage(), QString::fromUtf8(c.expectedMessage));
    EXPECT_EQ(keys().state().count(), c.expectedKeys);
    // Compares two truths, so cases that must not go home are checked by the same line.
    EXPECT_EQ(router.location() == u"/home"_qs, c.wentHome) << router.location().toStdString();
    // Signing in and fetching the keys are separate steps: a failed fetch need not undo the
    // sign-in.
    EXPECT_EQ(account().state().signedIn, c.stillSignedIn);
    if (c.stillSignedIn)
        EXPECT_EQ(account().state().name, QString::fromStdString(email));
    // The token reached the keys call, and no log line.
    EXPECT_EQ(requestsTo("/api/tv/keys"), 1);
    EXPECT_FALSE(logText().contains(QString::fromStdString(token)));
}

// The first key has names in two languages. The second has none, so its title has to come from
// `key_type`.
const Json twoKeys =
    Json::array({{{"key", accountLink(1).toStdString()},
                  {"key_type", "vless"},
                  {"translations", {{{"lang", "en"}, {"name", "Germany"}}, {{"lang", "ru"}, {"name", "Германия"}}}}},
                 {{"key", accountLink(2).toStdString()}, {"key_type", "vless"}}});

// A first sign-in goes home silently, while a user who already had keys is told about new ones.
// When the one served key is stored already, the alert says so and the page still goes home. An
// answer without a list of keys counts as a success with none. The failures keep the user on the
// page, and of these the 401 alone ends the sign-in, because there the token itself was refused;
// after a 404 or a 500 the account remains signed in.
INSTANTIATE_TEST_SUITE_P(
    Table, EmailSignIn,
    ::testing::Values(
        KeysCase{"FirstSignInGoesHomeWithoutANotice", false, twoKeys, nullptr, {}, "", 2, true, true},
        KeysCase{"MoreKeysAreAnnounced",
                 true,
                 twoKeys,
                 nullptr,
                 {u"Keys added"_qs},
                 "Key added successfully",
                 2,
                 true,
                 true},
        KeysCase{"EveryKeyAlreadyStored",
                 true,
                 Json::array({{{"key", accountLink(1).toStdString()}}}),
                 nullptr,
                 {u"Alert"_qs},
                 "Key already added\n\nCannot add the same key again",
                 1,
                 true,
                 true},
        KeysCase{"AnswerWithoutKeys", false, Json::object(), nullptr, {}, "", 0, true, true},
        KeysCase{"NoSubscription",
                 false,
                 twoKeys,
                 {{"path", "/api/tv/keys"}, {"status", 404}, {"body", {{"detail", {{"error", "no_vless_config"}}}}}},
                 {u"Alert"_qs},
                 "Subscription not active\n\nThere is no subscription on this account. Please renew it on the website "
                 "or in the bot, then try again.",
                 0,
                 false,
                 true},
        KeysCase{"TokenRefused",
                 false,
                 twoKeys,
                 {{"path", "/api/tv/keys"}, {"status", 401}},
                 {u"Alert"_qs},
                 "Error\n\nAuthorization error, please try again",
                 0,
                 false,
                 false},
        KeysCase{"ServerError",
                 false,
                 twoKeys,
                 {{"path", "/api/tv/keys"}, {"status", 500}},
                 {u"Alert"_qs},
                 "Error\n\nSomething went wrong, please try again later",
                 0,
                 false,
                 true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(EmailCodePage, KeysAreTitledInTheUsersLanguage)
{
    // Set before the code is typed, because the titles are chosen from the translations when the
    // keys are added.
    await(container->settingsProvider().setLocale(u"ru"_qs));
    serveKeys(twoKeys);
    typeAndWait(code);
    ASSERT_EQ(keys().state().count(), 2);
    EXPECT_EQ(keys().state().keys[0].title, u"Германия"_qs);
    EXPECT_EQ(keys().state().keys[1].title, u"vless"_qs);
}

TEST_F(EmailCodePage, ResendMailsANewCodeAndShowsNothing)
{
    QSignalSpy finished(viewModel.get(), &EmailCodeViewModel::finished);
    viewModel->resend();
    // True as soon as resend() returns, which is what lets the second call below be turned away.
    EXPECT_TRUE(viewModel->resending());
    viewModel->resend(); // ignored while the first runs
    ASSERT_TRUE(waitFor([&] { return finished.size() == 1; }));
    EXPECT_FALSE(viewModel->resending());
    EXPECT_TRUE(dialogService.alerts.isEmpty());
    // One from SetUp and one from the first resend(). Had the second call gone through, it would
    // be three.
    EXPECT_EQ(requestsTo("/api/tv/auth/request-email-code"), 2);
}

TEST_F(EmailCodePage, ClosingThePageWhileACheckRunsLeavesNothingBehind)
{
    // The 500 would normally bring up an alert, so a view model that outlived its page would give
    // itself away.
    service.addRule({{"path", "/api/tv/auth/verify-email-code"}, {"delay_ms", 300}, {"status", 500}});
    viewModel->setCode(code);
    EXPECT_TRUE(viewModel->loading());
    // Destroys the view model while its request is under way; the answer then finds nobody to
    // report to.
    viewModel.reset();
    ASSERT_TRUE(waitFor([&] { return requestsTo("/api/tv/auth/verify-email-code") == 1; }));
    // Longer than the 300 ms delay, so the answer has come before the checks look for traces of
    // it.
    QTest::qWait(500);
    EXPECT_TRUE(dialogService.alerts.isEmpty());
    EXPECT_FALSE(account().state().signedIn);
}

} // namespace
