/*
 * Runs AppDialogs against a scripted dialog service and a recording link opener, then checks what
 * each dialog shows, what it answers and which links it opens. The parameterised test opens a
 * dialog, inspects the recorded alert and finishes it without a choice. The other tests either
 * queue a tap by label before awaiting a dialog, or start the task, tap while it is pending and
 * let the event loop resume it. All of them share the fixture's service and link list, so within
 * one test the opened links accumulate.
 */
#include "app_dialogs.h"
#include "dialog_stand_ins.h"

#include "test_support.h"

#include <QTest>

namespace {

class AppDialogsTest : public ::testing::Test
{
protected:
    ScriptedDialogService service;
    RecordingLinkOpener links;
    // Must stay below the two members it is built from: members are initialised in declaration
    // order and destroyed in reverse.
    AppDialogs dialogs{service, links};
};

struct CatalogueCase {
    const char *name;
    // Dialogs that answer with a value are wrapped in discard() so that every row fits this one
    // signature.
    std::function<QCoro::Task<>(AppDialogs &)> open;
    QString title;
    QStringList labels;
    bool showIcon;
    bool dismissible;
};

// GoogleTest finds this by argument-dependent lookup, so it has to live in the same namespace as
// the type. Failures then show the case name instead of a dump of the struct's bytes.
void PrintTo(const CatalogueCase &c, std::ostream *os) { *os << c.name; }

class CatalogueTest : public AppDialogsTest, public ::testing::WithParamInterface<CatalogueCase>
{};

// Turns a Task<T> into a Task<> by awaiting it and dropping the result. The task is taken by value
// so that the coroutine frame owns it while suspended; a reference would dangle once the caller's
// temporary is gone.
template <class T> QCoro::Task<> discard(QCoro::Task<T> task) { co_await std::move(task); }

} // namespace

// Every catalogue dialog: its title, its buttons in order, the alert icon and the dismissal rule.
TEST_P(CatalogueTest, ShowsItsButtonsIconAndDismissalRule)
{
    const CatalogueCase &c = GetParam();
    // The alert is checked right after this call with no event processing between, so a dialog has
    // to be on screen before its coroutine first suspends.
    auto task = c.open(dialogs);
    ASSERT_TRUE(service.isAlertOpen());
    const auto &alert = service.lastAlert();
    EXPECT_EQ(alert.request.title, c.title);
    EXPECT_EQ(alert.labels(), c.labels);
    EXPECT_EQ(alert.request.showIcon, c.showIcon);
    EXPECT_EQ(alert.request.barrierDismissible, c.dismissible);

    // A dismissible dialog closes here and any other stays open: NewVersion expects false from
    // isAlertOpen(), AppError expects true. The finish() below therefore also runs on dialogs that
    // the outside tap has already closed.
    service.tapOutside();
    EXPECT_EQ(service.isAlertOpen(), !c.dismissible);
    // Closed without a choice (as when the window goes), the dialog's caller is released, not left
    // waiting past the end of the test.
    service.lastAlert().dialog->finish(std::nullopt);
    // Spins the event loop for up to two seconds, because the waiting coroutine may resume only
    // from a later event.
    EXPECT_TRUE(QTest::qWaitFor([&] { return task.isReady(); }, 2000));
}

// In each row the two closing booleans are showIcon, then dismissible; only the two new-version
// rows allow dismissal. InformEmpty passes no buttons and expects a single "OK" in their place.
// The case name becomes the test's suffix, so it has to be unique and valid in a GoogleTest name.
INSTANTIATE_TEST_SUITE_P(
    AppDialogs, CatalogueTest,
    ::testing::Values(
        CatalogueCase{"NewVersion",
                      [](AppDialogs &d) { return d.showNewVersionDialog(QStringLiteral("https://dl"), false, {}); },
                      QStringLiteral("New version!"),
                      {QStringLiteral("download"), QStringLiteral("close")},
                      true,
                      true},
        CatalogueCase{"NewVersionFromStore",
                      [](AppDialogs &d) { return d.showNewVersionDialog({}, true, QStringLiteral("https://store")); },
                      QStringLiteral("New version!"),
                      {QStringLiteral("update"), QStringLiteral("close")},
                      true,
                      true},
        CatalogueCase{"AppError",
                      [](AppDialogs &d) { return d.showAppErrorDialog(QStringLiteral("boom")); },
                      QStringLiteral("Error"),
                      {QStringLiteral("OK")},
                      true,
                      false},
        CatalogueCase{"InformEmpty",
                      [](AppDialogs &d) { return d.showInformDialog(QStringLiteral("m"), {}, QStringLiteral("T")); },
                      QStringLiteral("T"),
                      {QStringLiteral("OK")},
                      false,
                      false},
        CatalogueCase{"DeleteKey",
                      [](AppDialogs &d) { return discard(d.showDeleteKeyDialog()); },
                      QStringLiteral("Delete this key?"),
                      {QStringLiteral("Yes, delete"), QStringLiteral("No, save it")},
                      false,
                      false},
        CatalogueCase{"ChangeConnectedKey",
                      [](AppDialogs &d) { return discard(d.showChangeConnectedKeyDialog()); },
                      QStringLiteral("Warning"),
                      {QStringLiteral("disconnect"), QStringLiteral("not disconnect")},
                      true,
                      false},
        CatalogueCase{"AlienKey",
                      [](AppDialogs &d) { return discard(d.showAlienKeyDialog(QStringLiteral("https://buy"))); },
                      QStringLiteral("Warning"),
                      {QStringLiteral("Buy a key"), QStringLiteral("Risk losing your data")},
                      true,
                      false},
        CatalogueCase{"RenewSubscription",
                      [](AppDialogs &d) {
                          // The arguments run bot link, update callback, website link, while the
                          // buttons run website, bot, update. The callback is empty because this
                          // row never taps a button.
                          return d.showRenewSubscriptionDialog(QStringLiteral("https://bot"), {},
                                                               QStringLiteral("https://site"));
                      },
                      QStringLiteral("Subscription renewal"),
                      {QStringLiteral("to the website"), QStringLiteral("in the bot"), QStringLiteral("update")},
                      true,
                      false}),
    [](const auto &info) { return std::string(info.param.name); });

// The question dialogs complete with exactly the value their button closes with.
TEST_F(AppDialogsTest, QuestionsAnswerTrueOnlyForTheAffirmativeButton)
{
    struct Case {
        std::function<QCoro::Task<bool>(AppDialogs &)> open;
        QString label;
        bool expected;
    };
    // For the alien key the affirmative answer is "Risk losing your data"; "Buy a key" counts as
    // declining.
    const Case cases[] = {
        {[](AppDialogs &d) { return d.showDeleteKeyDialog(); }, QStringLiteral("Yes, delete"), true},
        {[](AppDialogs &d) { return d.showDeleteKeyDialog(); }, QStringLiteral("No, save it"), false},
        {[](AppDialogs &d) { return d.showChangeConnectedKeyDialog(); }, QStringLiteral("disconnect"), true},
        {[](AppDialogs &d) { return d.showChangeConnectedKeyDialog(); }, QStringLiteral("not disconnect"), false},
        {[](AppDialogs &d) { return d.showAlienKeyDialog({}); }, QStringLiteral("Risk losing your data"), true},
        {[](AppDialogs &d) { return d.showAlienKeyDialog({}); }, QStringLiteral("Buy a key"), false},
    };
    for (const Case &c : cases) {
        // Queued before the dialog opens, since await() returns only when the dialog has been
        // answered and leaves no moment to tap.
        service.queuedTaps << c.label;
        EXPECT_EQ(await(c.open(dialogs)), c.expected) << c.label.toStdString();
        EXPECT_FALSE(service.isAlertOpen());
    }
    // QVariant::toBool() would turn both 1 and "true" into true, so these checks pin that only a
    // real boolean counts as consent. A dialog closed without a choice counts as a refusal.
    EXPECT_FALSE(isExactlyTrue(QVariant(1)));
    EXPECT_FALSE(isExactlyTrue(QVariant(QStringLiteral("true"))));
    EXPECT_FALSE(isExactlyTrue(std::nullopt));
}

TEST_F(AppDialogsTest, AlienKeyBuyOpensTheLinkThenDeclines)
{
    service.queuedTaps << QStringLiteral("Buy a key");
    EXPECT_FALSE(await(dialogs.showAlienKeyDialog(QStringLiteral("https://kelvo.example/buy"))));
    // Comparing the whole list also proves that the link was opened just once.
    EXPECT_EQ(links.opened, QList<QUrl>{QUrl(QStringLiteral("https://kelvo.example/buy"))});
    // The two newlines are part of the match, so the disclaimer has to begin a paragraph of its
    // own.
    EXPECT_TRUE(service.lastAlert().request.message.contains(QStringLiteral("\n\nWe are not responsible")));
}

TEST_F(AppDialogsTest, NewVersionOpensTheRightLinkAndNothingForAnEmptyOne)
{
    // With the flag false the first link is used. It is empty here, so the dialog closes and opens
    // nothing, and does not fall back to the store link.
    service.queuedTaps << QStringLiteral("download");
    await(dialogs.showNewVersionDialog(QString(), false, QStringLiteral("https://store")));
    EXPECT_FALSE(service.isAlertOpen());
    EXPECT_TRUE(links.opened.isEmpty());

    // Both links are supplied in the next two calls, so picking the wrong one would show: true
    // leads to the store, false to the download.
    service.queuedTaps << QStringLiteral("update");
    await(dialogs.showNewVersionDialog(QStringLiteral("https://dl"), true, QStringLiteral("https://store")));
    service.queuedTaps << QStringLiteral("download");
    await(dialogs.showNewVersionDialog(QStringLiteral("https://dl"), false, QStringLiteral("https://store")));
    EXPECT_EQ(links.opened, (QList<QUrl>{QUrl(QStringLiteral("https://store")), QUrl(QStringLiteral("https://dl"))}));

    service.queuedTaps << QStringLiteral("close");
    await(dialogs.showNewVersionDialog(QStringLiteral("https://dl"), false, {}));
    // Still the two links from above: "close" adds none.
    EXPECT_EQ(links.opened.size(), 2);
}

// The links leave the renewal dialog open; "update" runs the refresh and closes it.
TEST_F(AppDialogsTest, RenewalLinksKeepTheDialogOpen)
{
    // Captured by reference in the callback, so it is declared before the task and outlives it.
    int updates = 0;
    auto task = dialogs.showRenewSubscriptionDialog(
        QStringLiteral("https://t.example/bot"), [&] { ++updates; }, QStringLiteral("https://kelvo.example"));
    ASSERT_TRUE(service.tap(QStringLiteral("to the website")));
    EXPECT_TRUE(service.isAlertOpen());
    ASSERT_TRUE(service.tap(QStringLiteral("in the bot")));
    EXPECT_TRUE(service.isAlertOpen());
    EXPECT_EQ(links.opened, (QList<QUrl>{QUrl(QStringLiteral("https://kelvo.example")),
                                         QUrl(QStringLiteral("https://t.example/bot"))}));
    // Opening links neither runs the refresh nor completes the task; only "update" does both.
    EXPECT_EQ(updates, 0);
    EXPECT_FALSE(task.isReady());
    ASSERT_TRUE(service.tap(QStringLiteral("update")));
    QCoreApplication::processEvents(); // resumes the awaiting builder
    EXPECT_EQ(updates, 1);
    EXPECT_FALSE(service.isAlertOpen());
    EXPECT_TRUE(task.isReady());
    EXPECT_EQ(service.lastAlert().request.message,
              QStringLiteral("If your subscription is running out, you need to renew it where you originally signed up "
                             "for it. Either on the website or in the bot.\n\nAfter renewing the subscription, click "
                             "the \"update\" button"));
}

// An information dialog's button closes the dialog first; its own action then sees it closed.
TEST_F(AppDialogsTest, InformButtonsRunAfterTheDialogClosed)
{
    QStringList log;
    auto task = dialogs.showInformDialog(
        QStringLiteral("A new version is available"),
        {{QStringLiteral("Later"), {}},
         {QStringLiteral("Update"), [&] { log << QString::fromLatin1(service.isAlertOpen() ? "open" : "closed"); }}},
        QStringLiteral("Update"));
    // Buttons passed by the caller replace the default "OK" and keep their order.
    EXPECT_EQ(service.lastAlert().labels(), (QStringList{QStringLiteral("Later"), QStringLiteral("Update")}));
    ASSERT_TRUE(service.tap(QStringLiteral("Update")));
    QCoreApplication::processEvents();
    // A single "closed" entry shows that the action ran once and that the dialog was already gone
    // by then.
    EXPECT_EQ(log, QStringList{QStringLiteral("closed")});
    EXPECT_TRUE(task.isReady());

    // A button without an action just closes.
    auto second = dialogs.showInformDialog(QStringLiteral("m"), {{QStringLiteral("Later"), {}}}, QStringLiteral("t"));
    ASSERT_TRUE(service.tap(QStringLiteral("Later")));
    QCoreApplication::processEvents();
    EXPECT_TRUE(second.isReady());
}
