#pragma once

// The account screens' view models over a real container: the keys holder and store in a temporary
// folder, the devkit service as the service (admin API and main API on loopback), the scripted dialogs
// and a router. No window.

#include "app_dialogs.h"
#include "connection_fixture.h"
#include "core/config/app_config.h"
#include "core/config/program_settings.h"
#include "core/router/app_router.h"
#include "core/utils/logger.h"
#include "devkit_service.h"
#include "dialog_stand_ins.h"
#include "key_actions.h"
#include "presentation/providers/account/account_provider.h"
#include "presentation/providers/di/providers.h"
#include "presentation/providers/settings/settings_provider.h"
#include "presentation/providers/vpn/vpn_keys_provider.h"
#include "qml_providers.h"
#include "router_bridge.h"
#include "test_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// n fills every %1: in the id, the host and the name. arg() replaces only the lowest-numbered
// marker, so the %20 in the name stays an escaped space. A single digit keeps the id's last group
// at twelve characters.
inline QString accountLink(int n)
{
    return QStringLiteral("vless://"
                          "5d1c2e3f-4a5b-4c6d-8e7f-00000000000%1@a%1.example:443?security=reality&pbk="
                          "F7Zzs5evz6n6EPxLbf4h1HjcoNGD2B7ZA8So-Ok2-A0"
                          "&sid=01&sni=www.example.com&type=tcp#Account%20%1")
        .arg(n);
}

class AccountTest : public ::testing::Test
{
protected:
    static inline const QString host = QStringLiteral("127.0.0.2");
    static inline const std::string email = "user+vpn@kelvo.app";
    static inline const std::string token = "tok-7f3a9c1e5b2d4f6a8c0e1b3d5f7a9c2e";

    AccountTest()
        : service(DevkitService::Options{{host}, {}})
    {
    }

    void SetUp() override
    {
        // A fatal failure here skips the test body, while TearDown still runs; its resets accept
        // empty pointers.
        ASSERT_TRUE(service.isRunning());
        ASSERT_TRUE(dir.isValid());
        AppConfig::resetForTests();
        AppLogger::initializeAt(dir.filePath(QStringLiteral("app.log")));
        settings = ProgramSettings::load(dir.filePath(QStringLiteral("none.json")));
        settings.apiDomains = {service.httpUrl(host, QStringLiteral("/api/"))};
        settings.adminApiUrl = service.httpUrl(host, QStringLiteral("/api"));
        // Some cases run as a development build, which uses the development addresses.
        settings.devApiDomains = settings.apiDomains;
        settings.devAdminApiUrl = settings.adminApiUrl;
        settings.appSecret = service.secret();
        settings.trustedSubscriptionHosts = {host};
        service.patchState(
            {{"accounts", {{email, {{"token", token}}}}}, {"tokens", {{token, {{"keys", Json::array()}}}}}});
        makeContainer();
    }

    void TearDown() override
    {
        providers.reset();
        container.reset();
        AppLogger::resetForTests();
        AppConfig::resetForTests();
    }

    // A fresh container over the same folder (a restart of the program).
    void makeContainer()
    {
        // providers was built on the container and goes first; the old container is gone before a
        // new one opens the same folder.
        providers.reset();
        container.reset();
        container = std::make_unique<ProviderContainer>();
        container->setDataDirectory(storeDir());
        // The copy is made when this factory runs, so a later change to settings needs
        // makeContainer() to be sure of taking effect.
        container->overrideWith<ProgramSettings>(
            [this](ProviderContainer &) { return std::make_unique<ProgramSettings>(settings); });
        container->overrideWith<VpnService>(
            [](ProviderContainer &) { return std::make_unique<RecordingVpnService>(); });
        providers = std::make_unique<QmlProviders>(*container, dialogs);
        // Waiting for all three holders lets a test read their loaded state right away.
        await(keys().loaded());
        await(account().loaded());
        await(container->settingsProvider().loaded());
    }

    QString storeDir() const { return dir.filePath(QStringLiteral("store")); }
    VpnKeysNotifier &keys() { return container->vpnKeysProvider(); }
    AccountNotifier &account() { return container->accountProvider(); }

    // The account's keys as /tv/keys lists them.
    void serveKeys(const Json &keys) { service.patchState({{"tokens", {{token, {{"keys", keys}}}}}}); }

    // Requests the service received on `path`.
    int requestsTo(const std::string &path)
    {
        int n = 0;
        for (const Json &r : service.requests())
            if (r["path"] == path)
                ++n;
        return n;
    }

    QStringList alertTitles() const
    {
        QStringList out;
        for (const auto &a : dialogService.alerts)
            out << a.request.title;
        return out;
    }
    QString lastAlertMessage() const
    {
        return dialogService.alerts.isEmpty() ? QString() : dialogService.lastAlert().request.message;
    }

    QString logText() const { return QString::fromUtf8(readFile(AppLogger::logFilePath())); }

    // Keeps the event loop running while it waits, so pending replies and coroutines can go on;
    // returns false if the condition still fails after ms milliseconds.
    static bool waitFor(const std::function<bool()> &condition, int ms = 10000)
    {
        return QTest::qWaitFor(condition, ms);
    }

    DevkitService service;
    QTemporaryDir dir;
    ProgramSettings settings;
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<QmlProviders> providers;
    ScriptedDialogService dialogService;
    RecordingLinkOpener linkOpener;
    AppDialogs dialogs{dialogService, linkOpener};
    AppRouter router{QStringLiteral("/auth")};
    RouterBridge routerBridge{router};
};
