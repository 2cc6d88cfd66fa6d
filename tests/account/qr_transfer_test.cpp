/*
 * Plays both ends of handing a key from one device to another by QR code. The receiver makes a
 * random id, opens a transfer under it at the service, shows it as a code and polls; the sender
 * reads the code and posts its key under that id, which the next poll picks up. Time is moved by
 * hand for the countdown, while polling runs in real time with a short delay. The remaining tests
 * cover failures at each step, a key that is already stored, and the scanning page used with no
 * key to share.
 */
#include "account_fixture.h"

#include "screens/auth/code_scanner.h"
#include "screens/auth/qr_auth_view_model.h"
#include "screens/keys/key_add_qr_view_model.h"
#include "screens/keys/qr_code_item.h"

#include <QRegularExpression>
#include <QSignalSpy>

namespace {

// The receiving end in this test's container, and (for the cases that need one) a second device with
// its own store as the sending end. Both talk to the one devkit service.
class QrTransfer : public AccountTest
{
protected:
    void SetUp() override
    {
        AccountTest::SetUp();
        router.push(u"/keys/qr-add"_qs);
        receiver = std::make_unique<KeyAddQrViewModel>();
        // The countdown reads the test's own clock, so ten minutes pass by changing `now` and
        // calling tick(). The poll delay is real time, cut to 20 ms to keep the waits short.
        receiver->setNow([this] { return now; });
        receiver->setPollDelay(std::chrono::milliseconds(20));
        receiver->setTransfer(providers->keyTransfer());
        receiver->setKeyActions(providers->keyActions());
        receiver->setDialogs(&dialogs);
        receiver->setRouter(&routerBridge);
    }
    // Taken down from the users to the used: the view models first, then the providers built on
    // the second container, then that container, and the base class last.
    void TearDown() override
    {
        sender.reset();
        receiver.reset();
        senderProviders.reset();
        senderContainer.reset();
        AccountTest::TearDown();
    }

    // The other device, holding `link`; returns the stored key's id.
    QString makeSender(const QString &link)
    {
        // A data directory of its own keeps the two key stores apart; the shared settings lead
        // both devices to the same service.
        senderContainer = std::make_unique<ProviderContainer>();
        senderContainer->setDataDirectory(dir.filePath(u"sender"_qs));
        senderContainer->overrideWith<ProgramSettings>(
            [this](ProviderContainer &) { return std::make_unique<ProgramSettings>(settings); });
        senderContainer->overrideWith<VpnService>(
            [](ProviderContainer &) { return std::make_unique<RecordingVpnService>(); });
        senderProviders = std::make_unique<QmlProviders>(*senderContainer, senderDialogs);
        VpnKeysNotifier &keys = senderContainer->vpnKeysProvider();
        // The stored keys have to be loaded before one is added, so the new key joins a complete
        // list.
        await(keys.loaded());
        EXPECT_TRUE(await(keys.addKey(link, u"Shared key"_qs)));
        senderRouter.push(u"/auth/qr"_qs);
        sender = std::make_unique<QrAuthViewModel>();
        // The id of the key to share is what makes this view model a sender. Without it a code is
        // taken as a key to add, as the last test shows.
        sender->setKeyId(keys.state().keys.last().id);
        sender->setKeys(&keys);
        sender->setTransfer(senderProviders->keyTransfer());
        sender->setKeyActions(senderProviders->keyActions());
        sender->setDialogs(&senderDialogs);
        sender->setRouter(&senderBridge);
        sender->setScanner(&scanner);
        return keys.state().keys.last().id;
    }

    // The transfer the receiver opened, as the service holds it.
    bool opened(const QString &qrSec) { return service.state()["qr"].contains(qrSec.toStdString()); }
    // One entry for each poll, in order and with repeats, so a test can tell which transfers were
    // polled and how often.
    QStringList polledIds()
    {
        QStringList ids;
        for (const Json &r : service.requests())
            if (r["path"] == "/api/get_qr_connect/")
                ids << QString::fromStdString(Json::parse(r["body"].get<std::string>())["qr_sec"].get<std::string>());
        return ids;
    }

    QDateTime now = QDateTime::currentDateTime();
    std::unique_ptr<KeyAddQrViewModel> receiver;

    ImageCodeScanner scanner;
    std::unique_ptr<ProviderContainer> senderContainer;
    std::unique_ptr<QmlProviders> senderProviders;
    ScriptedDialogService senderDialogService;
    RecordingLinkOpener senderLinks;
    // Built from the two members above it, so the order of declaration matters; the bridge and its
    // router below are tied in the same way.
    AppDialogs senderDialogs{senderDialogService, senderLinks};
    AppRouter senderRouter{QStringLiteral("/keys")};
    RouterBridge senderBridge{senderRouter};
    std::unique_ptr<QrAuthViewModel> sender;
};

TEST_F(QrTransfer, TheSenderReadsTheCodeOnTheScreenAndTheReceiverAddsItsKey)
{
    receiver->start();
    const QString qrSec = receiver->qrSec();
    // 128 hexadecimal digits carry 512 bits, so two devices will not meet on the same id by
    // chance.
    EXPECT_TRUE(QRegularExpression(u"^[0-9a-f]{128}$"_qs).match(qrSec).hasMatch()) << qrSec.toStdString();
    // Waits until the transfer exists at the service, so the sender does not race the receiver's
    // opening request.
    ASSERT_TRUE(waitFor([&] { return opened(qrSec); }));

    makeSender(accountLink(3));
    QSignalSpy sent(sender.get(), &QrAuthViewModel::finished);
    // The code is drawn as a picture and fed to the scanner in place of a camera frame, so drawing
    // and decoding are both exercised.
    scanner.feed(QrCodeItem::render(qrSec, 256));
    EXPECT_TRUE(sender->handling());
    EXPECT_FALSE(scanner.running()); // the camera rests while the code is dealt with
    ASSERT_TRUE(waitFor([&] { return sent.size() == 1; }));
    EXPECT_TRUE(senderDialogService.alerts.isEmpty());
    EXPECT_EQ(senderRouter.location(), u"/keys"_qs); // back where the sharing began

    // Nothing tells the receiver directly; its own polling has to find the key.
    ASSERT_TRUE(waitFor([&] { return !dialogService.results.isEmpty(); }));
    const auto &result = dialogService.results.last();
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.message, u"Your keys have been successfully added! You can now enjoy seamless access."_qs);
    ASSERT_EQ(keys().state().count(), 1);
    EXPECT_EQ(keys().state().keys[0].title, u"Shared key"_qs);
    // The page leaves for home when the result dialog is closed, not when the key arrives.
    dialogService.closeResultDialog();
    EXPECT_EQ(router.location(), u"/home"_qs);
}

TEST_F(QrTransfer, AKeyWithoutASubscriptionTravelsAsItsLinksInBase64)
{
    VpnKey key;
    key.subscriptionLink = u""_qs;
    key.vlessStatics.append(VlessStatic{});
    key.vlessStatics[0].staticLink = accountLink(1);
    key.vlessStatics.append(VlessStatic{});
    key.vlessStatics[1].staticLink = accountLink(2);
    // With no subscription link, the static links are joined by a line break, with none at the
    // end, and encoded as Base64. With one, the subscription link travels as plain text and the
    // static links are left out.
    EXPECT_EQ(QByteArray::fromBase64(QrAuthViewModel::transferValue(key).toLatin1()),
              (accountLink(1) + u"\n"_qs + accountLink(2)).toUtf8());
    key.subscriptionLink = u"https://127.0.0.2/sub/a"_qs;
    EXPECT_EQ(QrAuthViewModel::transferValue(key), u"https://127.0.0.2/sub/a"_qs);
}

TEST_F(QrTransfer, TheCountdownRunsAndARenewalLeavesExactlyOnePollLoop)
{
    receiver->start();
    // A transfer lasts 600 seconds. One second later 599 remain, which reads 09:59.
    EXPECT_EQ(receiver->countdown(), u"10:00"_qs);
    now = now.addSecs(1);
    receiver->tick();
    EXPECT_EQ(receiver->countdown(), u"09:59"_qs);

    QString qrSec = receiver->qrSec();
    for (int renewal = 0; renewal < 3; ++renewal) {
        // Waits for at least one poll of the current transfer, so each renewal interrupts a loop
        // that is really running.
        ASSERT_TRUE(waitFor([&] { return polledIds().contains(qrSec); }));
        // Moves the clock by a whole lifetime, so the next tick finds the transfer over and opens
        // another with a new id.
        now = now.addSecs(600);
        receiver->tick();
        EXPECT_NE(receiver->qrSec(), qrSec);
        EXPECT_EQ(receiver->countdown(), u"10:00"_qs);
        qrSec = receiver->qrSec();
    }
    ASSERT_TRUE(waitFor([&] { return polledIds().contains(qrSec); }));
    // Cleared after the newest transfer has been polled, so what is recorded from here on comes
    // from loops still alive. 200 ms leaves room for several polls; an old loop would show up by
    // its id.
    service.clearRequests();
    QTest::qWait(200);
    // Only the newest transfer is polled, by one loop, and no old loop reported an error.
    EXPECT_EQ(receiver->pollLoops(), 1);
    const QStringList ids = polledIds();
    // Without this, an empty list would pass the next line as 0 equal to 0.
    EXPECT_FALSE(ids.isEmpty());
    EXPECT_EQ(ids.count(qrSec), ids.size());
    EXPECT_TRUE(dialogService.results.isEmpty());
    EXPECT_EQ(keys().state().count(), 0);
}

struct FailCase {
    const char *name;
    Json rule;
};

class QrTransferFailure : public QrTransfer, public ::testing::WithParamInterface<FailCase>
{};

TEST_P(QrTransferFailure, ShowsTheErrorAndTryAgainOpensANewTransfer)
{
    service.addRule(GetParam().rule);
    QSignalSpy finished(receiver.get(), &KeyAddQrViewModel::finished);
    receiver->start();
    const QString first = receiver->qrSec();
    ASSERT_TRUE(waitFor([&] { return !dialogService.results.isEmpty(); }));
    EXPECT_FALSE(dialogService.results.last().success);
    EXPECT_EQ(dialogService.results.last().buttonLabel, u"try again"_qs);

    // Ticks change nothing while the dialog is open.
    now = now.addSecs(700);
    receiver->tick();
    EXPECT_EQ(receiver->qrSec(), first);

    // Goes before closing the dialog, because closing it opens the new transfer immediately and
    // that one must meet a working service.
    service.clearRules();
    dialogService.closeResultDialog();
    EXPECT_NE(receiver->qrSec(), first);
    // Counted from the clock as it stands now, so the 700 seconds spent in the dialog are not
    // taken off.
    EXPECT_EQ(receiver->countdown(), u"10:00"_qs);
    ASSERT_TRUE(waitFor([&] { return opened(receiver->qrSec()); }));
    ASSERT_TRUE(waitFor([&] { return polledIds().contains(receiver->qrSec()); }));
    // Time for several more polls, so a second loop or another error dialog would have shown
    // itself.
    QTest::qWait(100);
    EXPECT_EQ(receiver->pollLoops(), 1);
    EXPECT_EQ(dialogService.results.size(), 1);
}

// Two cases fail by status, at the opening and at the poll. In the other two the poll answers 200,
// once without `key_value` and once with a text that is no key; both must end in the same dialog
// and not in a stored key.
INSTANTIATE_TEST_SUITE_P(
    Table, QrTransferFailure,
    ::testing::Values(FailCase{"OpenRefused", {{"path", "/api/new_qr_connect/"}, {"status", 500}}},
                      FailCase{"PollFails", {{"path", "/api/get_qr_connect/"}, {"status", 500}}},
                      FailCase{"DeliveredWithoutKey",
                               {{"path", "/api/get_qr_connect/"}, {"status", 200}, {"body", {{"key_name", "x"}}}}},
                      FailCase{"DeliveredNotAKey",
                               {{"path", "/api/get_qr_connect/"},
                                {"status", 200},
                                {"body", {{"key_name", "x"}, {"key_value", "not a key"}}}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(QrTransfer, AKeyAlreadyStoredIsReportedAndThePageCloses)
{
    ASSERT_TRUE(await(keys().addKey(accountLink(1))));
    service.addRule({{"path", "/api/get_qr_connect/"},
                     {"status", 200},
                     {"body", {{"key_name", "x"}, {"key_value", accountLink(1).toStdString()}}}});
    // This outcome is shown as an alert, not as the result dialog of the failures above, so a tap
    // on close is queued for it.
    dialogService.queuedTaps = {u"close"_qs};
    QSignalSpy finished(receiver.get(), &KeyAddQrViewModel::finished);
    receiver->start();
    ASSERT_TRUE(waitFor([&] { return finished.size() == 1; }));
    EXPECT_EQ(lastAlertMessage(), u"Key already added\n\nCannot add the same key again"_qs);
    // Closing leads back to the page beneath, not home, since nothing was added.
    EXPECT_EQ(router.location(), u"/auth"_qs);
    EXPECT_EQ(keys().state().count(), 1);
}

TEST_F(QrTransfer, ASendThatFailsIsReportedAndThePageCloses)
{
    makeSender(accountLink(3));
    service.addRule({{"path", "/api/set_qr_connect/"}, {"status", 404}});
    senderDialogService.queuedTaps = {u"close"_qs};
    QSignalSpy sent(sender.get(), &QrAuthViewModel::finished);
    // Hands over the texts directly, without a picture. The empty one must be passed over, and the
    // other stripped of its blanks and line end before it is used as an id.
    sender->onDetected({QString(), u"  "_qs + KeyTransfer::newTransferId() + u"\n"_qs});
    ASSERT_TRUE(waitFor([&] { return sent.size() == 1; }));
    ASSERT_EQ(senderDialogService.alerts.size(), 1);
    EXPECT_EQ(senderDialogService.lastAlert().request.message,
              u"Error\n\nAuthorization error, please try again later"_qs);
    EXPECT_EQ(senderRouter.location(), u"/keys"_qs);
}

TEST_F(QrTransfer, WithoutAKeyToShareTheCodeReadIsAddedAsAKey)
{
    // Starts from a stack of /auth with the scanning page on top. No key id is given to the view
    // model below, which is what selects adding over sending.
    router.go(u"/auth"_qs);
    router.push(u"/auth/qr"_qs);
    QrAuthViewModel reader;
    reader.setKeys(&keys());
    reader.setTransfer(providers->keyTransfer());
    reader.setKeyActions(providers->keyActions());
    reader.setDialogs(&dialogs);
    reader.setRouter(&routerBridge);
    reader.setScanner(&scanner);
    QSignalSpy done(&reader, &QrAuthViewModel::finished);

    dialogService.queuedTaps = {u"close"_qs};
    // A bad code must not end the page: after the alert the same view model scans on, and the same
    // spy therefore counts to 2 for the good code.
    scanner.feed(QrCodeItem::render(u"not a key"_qs, 200));
    ASSERT_TRUE(waitFor([&] { return done.size() == 1; }));
    EXPECT_EQ(lastAlertMessage(), u"Invalid key\n\nCouldn't add the key. Check the format and try again."_qs);
    EXPECT_TRUE(scanner.running()); // scanning again
    EXPECT_FALSE(reader.handling());

    scanner.feed(QrCodeItem::render(accountLink(2), 300));
    ASSERT_TRUE(waitFor([&] { return done.size() == 2; }));
    EXPECT_EQ(keys().state().count(), 1);
    // Unlike a failed read, an added key finishes the page and leads home.
    EXPECT_EQ(router.location(), u"/home"_qs);
}

} // namespace
