/*
 * Runs the application's window through its update paths: the update dialog, the overlay for a
 * forbidden version, the way back to a stable version and the notice of an offered one. A test
 * queues a scripted version answer, has the devkit service serve either a stalling download or a
 * signed shell script as the installer, and then taps the window and waits for the outcome.
 * start() must come before the helpers that use the shell or the update actions. Requests to leave
 * the program are recorded as exit codes instead of ending the test process. Several tests repeat
 * their steps in English and Russian within one running shell, so each round has to leave a clean
 * state for the next.
 */
#include "app/app_shell.h"
#include "app/windows_startup_gate.h"
#include "core/router/app_router.h"
#include "core/router/routes.h"
#include "presentation/providers/di/providers.h"
#include "presentation/providers/settings/settings_provider.h"
#include "presentation/providers/version/app_version_provider.h"
#include "screen_window_fixture.h"
#include "update_actions.h"
#include "version_fixture.h"
#include "window_items.h"

#include "devkit_service.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <sodium.h>

using namespace std::chrono_literals;
using namespace window_items;

namespace {

// Serves both as the last part of the download address and as the key under which the service
// looks up the file, so the two have to match.
const QString kName = QStringLiteral("WINDOWS_KelvoVPN_2.1.exe");
const QString a2 = QStringLiteral("127.0.0.2");

QString u(const char *s) { return QString::fromUtf8(s); }

// The real window over a scripted version check, with installers served by the devkit service over
// HTTPS and signed with a key of the test's.
class UpdateWindowTest : public ScreenWindowFixture
{
protected:
    // Both option lists hold the one loopback address that link() and the mirror address are built
    // on.
    UpdateWindowTest()
        : service(DevkitService::Options{{a2}, {a2}})
    {
    }

    void SetUp() override
    {
        // The base class goes first, because the override below needs its container. sodium_init()
        // returns 1 when the library is already initialised, hence the check for at least 0 and
        // not for exactly 0.
        ScreenWindowFixture::SetUp();
        ASSERT_TRUE(service.isRunning());
        ASSERT_GE(sodium_init(), 0);
        crypto_sign_keypair(publicKey, secretKey);
        // Registered before the shell starts, so the version notifier the shell gets reads its
        // answers from the scripted api.
        container->overrideWith<AppVersionNotifier>([this](ProviderContainer &c) {
            return std::make_unique<AppVersionNotifier>(api, c.settingsProvider(), 1h);
        });
    }

    // Brings up the shell, then points the updater at the test's own folder, certificate file and
    // signing key. It returns once a page is on screen; a test that needs other data in place
    // before the shell attaches does these steps itself.
    void start()
    {
        bootstrapShell();
        shell->attach(*container, 10);
        shell->gate()->setQuitDelay(10ms);
        // The shell is the connection's context object, so the recording stops when the shell is
        // destroyed.
        QObject::connect(shell->gate(), &WindowsStartupGate::exitRequested, shell.get(),
                         [this](int code) { exitCodes.push_back(code); });
        UpdaterOptions o;
        o.folder = home.filePath(u("data/updates"));
        o.mirrorBaseUrl = service.httpsUrl(a2, u("/mirror/"));
        o.extraCaFile = DevkitService::caFile();
        // The updater takes the raw public key as Base64 text. Its secret half signs the
        // installers in serveSignedInstaller(), so a signature made there fits this key.
        o.trust.signingKey = QString::fromLatin1(
            QByteArray(reinterpret_cast<const char *>(publicKey), crypto_sign_PUBLICKEYBYTES).toBase64());
        o.idleTimeout = 20s;
        o.sftp.host = u("127.0.0.1");
        o.sftp.port = 9;
        updates().setUpdaterOptions(o);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shell->currentPageItem(); }, 5000));
    }

    // The factory yields null, so this relies on the update actions having been provided already;
    // call it after the shell is attached.
    UpdateActions &updates()
    {
        return container->provide<UpdateActions>([]() -> std::unique_ptr<UpdateActions> { return nullptr; });
    }
    AppVersionNotifier &version() { return container->appVersionProvider(); }

    // The service's answer: the running version forbidden, with a new one at the devkit's address; or
    // allowed, with nothing on offer.
    void answer(bool forbidden)
    {
        // The link goes into the new version's entry only when the running one is forbidden;
        // otherwise the list of addresses is empty.
        const Json urls = forbidden ? Json::array({link().toStdString()}) : Json::array();
        // Queued before the check, which is awaited, so the notifier's state reflects this answer
        // when the method returns.
        api.answers.push_back(Json{{"current_version", entry(true, false, false, forbidden)},
                                   {"new_version", entry(true, false, false, false, urls)}});
        await(version().check());
    }
    QString link() const { return service.httpsUrl(a2, u("/files/") + kName); }

    // A download that holds at a quarter of its size.
    void serveStallingAtAQuarter()
    {
        // 250000 of 1000000 bytes is 25 percent, which fills 5 of the 20 progress cells. The 15
        // second hold outlasts the 5 second waits in the tests, yet stays under the updater's idle
        // timeout of 20 seconds, so the download stands still without failing.
        service.patchState(
            {{"files", {{kName.toStdString(), {{"size", 1000000}, {"stall_after", 250000}, {"stall_ms", 15000}}}}}});
    }
    // Publishes a script that exits with the given code, together with its detached signature, so
    // a test can choose how the installer ends.
    void serveSignedInstaller(int exitCode = 0)
    {
        const QByteArray script = u("#!/bin/sh\nexit %1\n").arg(exitCode).toUtf8();
        // The multi-part calls sign a hash of the data (Ed25519ph). Such a signature does not
        // verify with libsodium's single-part functions, so signer and verifier must use the same
        // scheme.
        crypto_sign_state state;
        crypto_sign_init(&state);
        crypto_sign_update(&state, reinterpret_cast<const unsigned char *>(script.constData()), quint64(script.size()));
        QByteArray signature(crypto_sign_BYTES, '\0');
        crypto_sign_final_create(&state, reinterpret_cast<unsigned char *>(signature.data()), nullptr, secretKey);
        writeFile(home.filePath(u("served/a.exe")), script);
        writeFile(home.filePath(u("served/a.exe.sig")), signature);
        // The file table is emptied in a patch of its own before the new entries go in, so the new
        // installer does not build on entries set earlier.
        service.patchState({{"files", nullptr}});
        // The signature is offered under the installer's name with ".sig" added.
        service.patchState(
            {{"files",
              {{kName.toStdString(), {{"path", home.filePath(u("served/a.exe")).toStdString()}}},
               {kName.toStdString() + ".sig", {{"path", home.filePath(u("served/a.exe.sig")).toStdString()}}}}}});
    }

    // Gives null for a missing item without failing the test, so it can be polled in waits and
    // used to check absence.
    QQuickItem *item(const char *name) const { return window_items::find(shell->window()->contentItem(), name); }
    QString text(const char *name) const
    {
        QQuickItem *i = item(name);
        return i ? i->property("text").toString() : QString();
    }
    // Counts cells by their fill colour, skipping any that do not exist. A cell stands for 5
    // percent, so 25 percent gives 5, and no progress bar at all gives 0.
    int filledCells() const
    {
        int n = 0;
        for (int i = 0; i < 20; ++i) {
            const QByteArray name = "cell" + QByteArray::number(i);
            QQuickItem *cell = item(name.constData());
            if (cell && cell->property("color").value<QColor>() == QColor(u("#004AAD")))
                ++n;
        }
        return n;
    }
    // Waits for the next frame, so what was just shown is laid out where a tap lands.
    void settle()
    {
        // The spy is set up before the update is requested, so the swap cannot slip by unnoticed.
        // If no frame comes within a second the caller simply goes on.
        QSignalSpy swapped(shell->window(), &QQuickWindow::frameSwapped);
        shell->window()->update();
        swapped.wait(1000);
    }
    // The frame is awaited before the click position is worked out, because an item that has just
    // appeared may not have its final place yet.
    void tap(QQuickItem *target)
    {
        ASSERT_TRUE(target);
        settle();
        window_items::click(shell->window(), target);
    }
    // Names the picture by state and language, for example update_dialog_en.png, so the two rounds
    // of a test do not overwrite each other.
    void screenshot(const QString &state, const QString &lang)
    {
        QDir().mkpath(QStringLiteral(KELVO_SCREENSHOT_DIR));
        settle();
        const QImage image = shell->window()->grabWindow();
        ASSERT_TRUE(image.save(QStringLiteral(KELVO_SCREENSHOT_DIR "/update_") + state + QLatin1Char('_') + lang
                               + QStringLiteral(".png")));
    }

    DevkitService service;
    ScriptedVersionApi api;
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    // Stays empty until the shell asks to leave. Comparing it with {0} therefore checks both the
    // code and that there was a single request.
    std::vector<int> exitCodes;
};

// Cancelling has to close the dialog, delete the partial file and raise no error. The second round
// also shows that a new download can start after a cancelled one.
TEST_F(UpdateWindowTest, TheDialogShowsProgressAndItsCancelClosesItWithoutAnError)
{
    start();
    serveStallingAtAQuarter();
    for (const QString lang : {u("en"), u("ru")}) {
        SCOPED_TRACE(lang.toStdString());
        await(container->settingsProvider().setLocale(lang));
        updates().showWindowsUpdateDialog(link());
        // The updater may not exist yet on the first polls, so it is tested for null before its
        // percentage is read.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return updates().dialogUpdater() && updates().dialogUpdater()->percent() == 25; }, 5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return filledCells() == 5; }, 2000));
        EXPECT_EQ(text("loadingText"), lang == u("en") ? u("Loading 25%...") : u("Загрузка 25%..."));
        screenshot(u("dialog"), lang);
        // The path is copied before the cancel, since the updater should not be asked for it once
        // the dialog has closed.
        const QString partial = updates().dialogUpdater()->installerPath();
        EXPECT_TRUE(QFile::exists(partial));
        tap(item("cancelButton"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !updates().dialogOpen(); }, 5000));
        EXPECT_FALSE(QFile::exists(partial));
        EXPECT_FALSE(item("updateDialog"));
        EXPECT_FALSE(item("dialogWindow")) << "no error dialog after a cancel";
    }
}

// Follows the overlay from its alert to its progress view and away again. Lifting the block and
// stopping the download are separate things, which is why the test does both.
TEST_F(UpdateWindowTest, TheForbiddenOverlayBlocksTheWindowUntilALaterAnswerLiftsIt)
{
    start();
    serveStallingAtAQuarter();
    for (const QString lang : {u("en"), u("ru")}) {
        SCOPED_TRACE(lang.toStdString());
        await(container->settingsProvider().setLocale(lang));
        answer(true);
        ASSERT_TRUE(version().isForbiddenVersion());
        ASSERT_TRUE(QTest::qWaitFor([&] { return item("forbiddenAlert"); }, 3000));
        screenshot(u("forbidden"), lang);
        // Nothing below takes a tap: the connect button is under the barrier.
        EXPECT_TRUE(item("forbiddenBarrier"));

        // Looked up inside the overlay's own alert, because ordinary dialogs use the same button
        // names.
        tap(window_items::find(item("forbiddenAlert"), "action0")); // "update"
        ASSERT_TRUE(QTest::qWaitFor([&] { return item("forbiddenProgress") && filledCells() == 5; }, 5000));
        screenshot(u("forbidden_progress"), lang);
        EXPECT_FALSE(item("cancelButton")) << "the overlay offers no cancel";

        // This answer allows the running version, so the whole gate has to vanish even though its
        // download is still held at a quarter.
        answer(false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !item("forbiddenGate"); }, 3000));
        // The download the user asked for goes on; the test stops it.
        await(updates().overlayUpdater()->cancel());
        EXPECT_FALSE(updates().overlayDownloading());
        // Drops whatever answers are left, so the next language round begins with its own.
        api.answers.clear();
    }
}

// The first installer is properly signed and does run, but exits with 3; that code has to appear
// in the message and the program must not leave. The alert then returns with its button usable,
// and the second installer succeeds.
TEST_F(UpdateWindowTest, AFailedInstallShowsItsErrorInTheOverlayAndUpdateTriesAgain)
{
    start();
    serveSignedInstaller(3);
    await(container->settingsProvider().setLocale(u("en")));
    answer(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("forbiddenAlert"); }, 3000));
    tap(window_items::find(item("forbiddenAlert"), "action0"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !updates().overlayError().isEmpty(); }, 5000));
    EXPECT_EQ(updates().overlayError(), u("Run update failed. Exit code: 3"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("forbiddenAlert"); }, 3000));
    EXPECT_TRUE(window_items::find(item("forbiddenAlert"), "messageArea"));
    screenshot(u("forbidden_error"), u("en"));
    EXPECT_TRUE(exitCodes.empty());

    // "update" tries again, and an installer that ends well leaves the program.
    serveSignedInstaller(0);
    // The same button as before now fetches the replaced script, and exit code 0 leads to a
    // request to leave.
    tap(window_items::find(item("forbiddenAlert"), "action0"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !exitCodes.empty(); }, 10000));
    EXPECT_EQ(exitCodes, std::vector<int>{0});
}

// A successful installer started from the dialog must disconnect the VPN on the way out, not just
// end the program.
TEST_F(UpdateWindowTest, AnInstallerThatEndedWellLeavesByTheQuitPathAfterDisconnecting)
{
    start();
    serveSignedInstaller(0);
    container->connectionProvider(); // the controller "Quit" stops, over the recording service
    ASSERT_TRUE(vpn);
    // Start-up may already have caused disconnects, so the check is for exactly one more than this
    // count.
    const int disconnectsBefore = vpn->disconnects;
    updates().showWindowsUpdateDialog(link());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !exitCodes.empty(); }, 10000));
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    EXPECT_EQ(vpn->disconnects, disconnectsBefore + 1);
}

// Walks to the settings, where the return button appears once the answer carries an older version,
// and checks that the button starts a download from that version's address.
TEST_F(UpdateWindowTest, TheWayBackToStableOpensTheDialogWithTheOldVersionsAddress)
{
    start();
    serveStallingAtAQuarter();
    // Queued here but not used until check() below, so the settings can first be seen without the
    // button.
    api.answers.push_back(Json{{"current_version", entry(false, true, false, false)},
                               {"old_version", entry(true, false, false, false, {link().toStdString()})}});
    // Once the splash has made way (no keys: the ways of adding), the settings; before the answer their
    // beta section has only its rows.
    ASSERT_TRUE(waitForScreen(AppRoutes::auth()));
    shell->router()->push(AppRoutes::settings());
    ASSERT_TRUE(waitForScreen(AppRoutes::settings()));
    EXPECT_FALSE(find("returnButton"));
    await(version().check());
    ASSERT_TRUE(version().hasReverseToStable());
    QQuickItem *button = nullptr;
    // The lambda stores the item as it polls, so the pointer is set when the wait succeeds and
    // stays in use through the language switches.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (button = find("returnButton")) != nullptr; }, 3000));
    // English comes last, so the window is back in it for the rest of the test.
    for (const QString lang : {u("ru"), u("en")}) {
        setLanguage(lang);
        // Scrolled as a user would to see the button (the texts' lengths differ by language).
        QMetaObject::invokeMethod(find("settingsList"), "keepInView", Q_ARG(QQuickItem *, button));
        saveScreenshot(u("settings_return_to_stable_") + lang);
    }
    click(button);
    ASSERT_TRUE(updates().dialogOpen());
    // Waiting for the first bytes makes sure the cancel meets a download that is under way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return updates().dialogUpdater()->received() > 0; }, 5000));
    updates().cancelDialog();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !updates().dialogOpen(); }, 5000));
}

// An offered but not compulsory update shows a button on the home screen and a prompt from the
// start-up gate. No download is started, so the updater options that start() sets are not needed.
TEST_F(UpdateWindowTest, AnOfferedUpdateShowsTheHomeScreensButtonAndTheStartUpNotice)
{
    bootstrapShell();
    // The key is added between bootstrapping and attaching, so the shell finds it at start and
    // goes to the home screen; without keys it would open the screen for adding one.
    ASSERT_TRUE(
        await(container->vpnKeysProvider().addKey(u("vless://"
                                                    "0b6f8c1e-4d2a-4a57-9a31-000000000001@s1.example:443?security="
                                                    "reality&pbk=F7Zzs5evz6n6EPxLbf4h1HjcoNGD2B7ZA8So-Ok2-A0&sid=01"
                                                    "&sni=www.example.com&type=tcp#Germany%201"))));
    shell->attach(*container, 10);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return shell->router()->location() == u("/home") && item("connectButton"); }, 5000));
    // Checked before the answer arrives, so the button seen later must come from the offered
    // version.
    EXPECT_FALSE(item("updateButton"));
    api.answers.push_back(Json{{"current_version", entry(true, false, false, false)},
                               {"new_version", entry(true, false, false, false, {link().toStdString()})}});
    await(version().check());
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("updateButton"); }, 3000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->gate()->updatePromptShown(); }, 3000));
}

} // namespace
