/*
 * Drives the Telegram sign-in view model against a scripted service, with a clock that the test
 * fires by hand instead of real waits. Pressing the button requests a link, opens it and schedules
 * a poll; firing the clock sends that poll, and its answer schedules another wait, signs the
 * account in or ends the attempt with an alert. The fixture shares the list of waits with the
 * clock, so a test can check how long a wait was as well as whether one is pending. A rule for the
 * service has to be added before the request it is meant to answer.
 */
#include "account_fixture.h"

#include "screens/auth/telegram_auth_view_model.h"

#include <QSignalSpy>

namespace {

// The waits between polls, ended by the test.
class ManualClock : public ReconnectClock
{
public:
    // Keeps only a reference, so the list has to outlive the clock.
    explicit ManualClock(QList<std::chrono::milliseconds> &delays)
        : m_delays(delays)
    {
    }
    // Notes the wait and keeps the callback; no real timer runs. A second start replaces the
    // callback but still adds to the list, which is therefore the history of waits asked for, not
    // of polls sent.
    void start(std::chrono::milliseconds delay, std::function<void()> due) override
    {
        m_delays << delay;
        m_due = std::move(due);
    }
    void stop() override { m_due = {}; }
    bool waiting() const { return bool(m_due); }
    // Empties m_due before calling the callback, so that a start() made from inside the callback
    // is kept and waiting() is already false while the poll runs. With no wait pending it does
    // nothing.
    void fire()
    {
        if (auto due = std::exchange(m_due, {}))
            due();
    }

private:
    QList<std::chrono::milliseconds> &m_delays;
    std::function<void()> m_due;
};

using std::chrono::milliseconds;
using std::chrono::seconds;

class TelegramSignIn : public AccountTest
{
protected:
    void SetUp() override
    {
        AccountTest::SetUp();
        router.push(u"/auth/telegram"_qs);
        viewModel = std::make_unique<TelegramAuthViewModel>();
        auto manual = std::make_unique<ManualClock>(delays);
        // The plain pointer is taken before the move below. The view model owns the clock from
        // then on, so the pointer is good only until TearDown resets the view model.
        clock = manual.get();
        viewModel->setClock(std::move(manual));
        viewModel->setAccount(&account());
        viewModel->setSettings(&container->settingsProvider());
        viewModel->setKeyActions(providers->keyActions());
        viewModel->setDialogs(&dialogs);
        viewModel->setRouter(&routerBridge);
    }
    void TearDown() override
    {
        // The view model goes first, because it was given plain pointers to the account, the
        // dialogs and the router bridge, and its clock refers to delays. Members die in reverse
        // order, so without this reset delays would be gone before the clock.
        viewModel.reset();
        AccountTest::TearDown();
    }

    // Presses the button and waits until the first poll is scheduled.
    void open()
    {
        viewModel->openTelegram();
        ASSERT_TRUE(viewModel->busy());
        // A pending wait means the link has been answered, so after open() a test can read
        // signInId() and the first entry of delays.
        ASSERT_TRUE(waitFor([&] { return clock->waiting(); }));
    }
    // Ends the current wait and waits for that poll's answer to be dealt with.
    void poll()
    {
        // The spy has to exist before the clock fires, or a signal sent during fire() would be
        // missed.
        QSignalSpy polled(viewModel.get(), &TelegramAuthViewModel::polled);
        clock->fire();
        ASSERT_TRUE(waitFor([&] { return polled.size() == 1; }));
    }

    std::unique_ptr<TelegramAuthViewModel> viewModel;
    QList<milliseconds> delays;
    ManualClock *clock = nullptr;
};

TEST_F(TelegramSignIn, OpensTheBotWaitsForTheConfirmationAndAddsTheKeys)
{
    serveKeys(Json::array({{{"key", accountLink(1).toStdString()}}}));
    open();
    ASSERT_EQ(linkOpener.opened.size(), 1);
    const QString id = *viewModel->signInId();
    // The sign-in id travels in the link's query; the service confirms the same id further down.
    EXPECT_EQ(linkOpener.opened[0].query(), u"start="_qs + id);
    EXPECT_EQ(delays, QList<milliseconds>{seconds(2)});

    poll(); // still pending
    EXPECT_TRUE(viewModel->busy());

    service.confirmTelegram(id, QString::fromStdString(token));
    // Made before the poll that finds the confirmation, since finished may follow its answer at
    // once.
    QSignalSpy finished(viewModel.get(), &TelegramAuthViewModel::finished);
    poll();
    ASSERT_TRUE(waitFor([&] { return finished.size() == 1; }));
    EXPECT_EQ(router.location(), u"/home"_qs);
    EXPECT_EQ(keys().state().count(), 1);
    EXPECT_TRUE(account().state().signedIn);
    EXPECT_EQ(account().state().name, u"Telegram"_qs);
    EXPECT_EQ(await(account().token()), QString::fromStdString(token));
    EXPECT_FALSE(viewModel->busy());
    EXPECT_FALSE(clock->waiting());
}

// One answer to a poll and the wait that must follow it. The name becomes part of the test's name.
struct DelayCase {
    const char *name;
    Json answer; // status and body of one poll
    milliseconds expected;
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from AccountTest.
class TelegramPollDelay : public TelegramSignIn, public ::testing::WithParamInterface<DelayCase>
{};

TEST_P(TelegramPollDelay, WaitsWhatTheAnswerAsksFor)
{
    open();
    Json rule = GetParam().answer;
    rule["path"] = "/api/tv/auth/verify-tg-link";
    // Limits the rule to a single answer, the one for the poll below.
    rule["times"] = 1;
    service.addRule(rule);
    poll();
    // delays[0] is the wait scheduled by open(), delays[1] the one this answer led to.
    ASSERT_EQ(delays.size(), 2);
    EXPECT_EQ(delays[1], GetParam().expected);
    EXPECT_TRUE(viewModel->busy());
    EXPECT_TRUE(clock->waiting());
    EXPECT_TRUE(dialogService.alerts.isEmpty());
}

// A pending answer waits 2 seconds and an unexpected one 3. With status 429 the service names the
// wait: 7.9 loses its fraction and gives 7, a missing value gives 5, and the result stays within 2
// to 300 seconds, so -30 becomes 2 and 1e12 becomes 300.
INSTANTIATE_TEST_SUITE_P(
    Table, TelegramPollDelay,
    ::testing::Values(
        DelayCase{"Pending", {{"status", 200}, {"body", {{"status", "pending"}}}}, seconds(2)},
        DelayCase{"TooManyWithRetryAfter", {{"status", 429}, {"body", {{"detail", {{"retry_after", 7}}}}}}, seconds(7)},
        DelayCase{"TooManyFraction", {{"status", 429}, {"body", {{"detail", {{"retry_after", 7.9}}}}}}, seconds(7)},
        DelayCase{"TooManyWithoutDetail", {{"status", 429}, {"body", Json::object()}}, seconds(5)},
        // Clamped: a wait of nothing would poll in a tight loop, a huge one would never poll again.
        DelayCase{"TooManyZero", {{"status", 429}, {"body", {{"detail", {{"retry_after", 0}}}}}}, seconds(2)},
        DelayCase{"TooManyNegative", {{"status", 429}, {"body", {{"detail", {{"retry_after", -30}}}}}}, seconds(2)},
        DelayCase{"TooManyHalfSecond", {{"status", 429}, {"body", {{"detail", {{"retry_after", 0.5}}}}}}, seconds(2)},
        DelayCase{"TooManyHuge", {{"status", 429}, {"body", {{"detail", {{"retry_after", 1e12}}}}}}, seconds(300)},
        DelayCase{"ServerError", {{"status", 500}}, seconds(3)},
        DelayCase{"OtherStatusText", {{"status", 200}, {"body", {{"status", "waiting"}}}}, seconds(3)},
        DelayCase{"NotJson", {{"status", 200}, {"body", "pending"}}, seconds(3)}),
    [](const auto &info) { return std::string(info.param.name); });

// A status that ends the attempt instead of scheduling another wait, with the alert it must show.
struct EndCase {
    const char *name;
    int status;
    const char *expectedMessage;
};

class TelegramSignInEnds : public TelegramSignIn, public ::testing::WithParamInterface<EndCase>
{};

TEST_P(TelegramSignInEnds, ReportsAndLetsTheUserStartAgain)
{
    open();
    const QString first = *viewModel->signInId();
    service.addRule({{"path", "/api/tv/auth/verify-tg-link"}, {"status", GetParam().status}, {"times", 1}});
    // Queued before the poll, so that the tap is ready when the answer raises the alert.
    dialogService.queuedTaps = {u"close"_qs};
    QSignalSpy finished(viewModel.get(), &TelegramAuthViewModel::finished);
    poll();
    ASSERT_TRUE(waitFor([&] { return finished.size() == 1; }));
    EXPECT_EQ(lastAlertMessage(), QString::fromUtf8(GetParam().expectedMessage));
    EXPECT_FALSE(viewModel->busy());
    EXPECT_FALSE(clock->waiting());
    EXPECT_FALSE(account().state().signedIn);

    // Starting again must request a fresh link: the id differs from the first one, and the service
    // has seen two requests.
    open();
    EXPECT_NE(*viewModel->signInId(), first);
    EXPECT_EQ(requestsTo("/api/tv/auth/request-tg-link"), 2);
}

// 404 and 410 count as an expired link, 401 and 409 as a refusal.
const char *const expired = "Link expired\n\nPlease request a new link and try again.";
const char *const refused = "Error\n\nAuthorization error, please try again later";

INSTANTIATE_TEST_SUITE_P(Table, TelegramSignInEnds,
                         ::testing::Values(EndCase{"Gone404", 404, expired}, EndCase{"Gone410", 410, expired},
                                           EndCase{"Refused401", 401, refused}, EndCase{"Refused409", 409, refused}),
                         [](const auto &info) { return std::string(info.param.name); });

struct LinkCase {
    const char *name;
    Json rule;
};

class TelegramLinkRefused : public TelegramSignIn, public ::testing::WithParamInterface<LinkCase>
{};

TEST_P(TelegramLinkRefused, ShowsCouldNotGetTheLinkAndOpensNothing)
{
    Json rule = GetParam().rule;
    rule["path"] = "/api/tv/auth/request-tg-link";
    service.addRule(rule);
    QSignalSpy finished(viewModel.get(), &TelegramAuthViewModel::finished);
    dialogService.queuedTaps = {u"close"_qs};
    // Calls the view model directly, because open() would wait for a poll that must not be
    // scheduled here.
    viewModel->openTelegram();
    ASSERT_TRUE(waitFor([&] { return finished.size() == 1; }));
    EXPECT_EQ(lastAlertMessage(),
              u"Couldn't get the link\n\nFailed to create an authorization link. Please try again."_qs);
    EXPECT_TRUE(linkOpener.opened.isEmpty());
    EXPECT_FALSE(viewModel->busy());
    EXPECT_TRUE(delays.isEmpty());
}

// The 500 answer carries a complete link, which shows that the status decides before the body is
// used. The two scheme cases have a start_param as well, so only the scheme can be the reason for
// refusing them.
INSTANTIATE_TEST_SUITE_P(
    Table, TelegramLinkRefused,
    ::testing::Values(
        LinkCase{"ServerError", {{"status", 500}, {"body", {{"bot_link", "https://t.me/b"}, {"start_param", "x"}}}}},
        LinkCase{"NoStartParam", {{"status", 200}, {"body", {{"bot_link", "https://t.me/b"}}}}},
        // A link from the network never starts another program.
        LinkCase{"FileScheme", {{"status", 200}, {"body", {{"bot_link", "file:///etc/passwd"}, {"start_param", "x"}}}}},
        LinkCase{"ShellScheme",
                 {{"status", 200}, {"body", {{"bot_link", "ssh://attacker.example/x"}, {"start_param", "x"}}}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TelegramSignIn, PressingAgainWhileWaitingDoesNothing)
{
    open();
    viewModel->openTelegram();
    // Leaves time for a second request to reach the service, if one had been sent, before
    // counting.
    QTest::qWait(100);
    EXPECT_EQ(requestsTo("/api/tv/auth/request-tg-link"), 1);
    EXPECT_EQ(linkOpener.opened.size(), 1);
}

TEST_F(TelegramSignIn, ClosingWhileAPollIsOnItsWayIgnoresTheAnswer)
{
    open();
    service.confirmTelegram({}, QString::fromStdString(token));
    // Holds the answer back for 300 ms, so close() runs while the poll is still open. The answer
    // carries a token and would sign the account in if it were used.
    service.addRule(
        {{"path", "/api/tv/auth/verify-tg-link"}, {"delay_ms", 300}, {"status", 200}, {"body", {{"token", token}}}});
    clock->fire();
    viewModel->close();
    EXPECT_FALSE(clock->waiting());
    ASSERT_TRUE(waitFor([&] { return requestsTo("/api/tv/auth/verify-tg-link") == 1; }));
    // Longer than the 300 ms delay, so the late answer has arrived before the checks that nothing
    // came of it.
    QTest::qWait(500);
    EXPECT_FALSE(account().state().signedIn);
    EXPECT_TRUE(dialogService.alerts.isEmpty());
    EXPECT_FALSE(clock->waiting());
}

} // namespace
