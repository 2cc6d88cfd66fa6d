/*
 * Gives the key screens' tests a running program without its window. SetUp() points the settings
 * at a local service and builds a container; a test then creates its view model, passes it to
 * handOver() and reads the outcome from keys(), the router and the recorded alerts.
 * makeContainer() may be called again in the middle of a test: the new container reads the same
 * folder, but references and pointers taken from the old one end with it.
 */
#pragma once

// The key screens' view models over a real container: the real keys holder and store in a temporary
// folder, the devkit service for subscriptions and the service's lists, the recording VPN service for
// the tunnel, and the scripted dialogs. No window.

#include "app_dialogs.h"
#include "connection_fixture.h"
#include "core/config/app_config.h"
#include "core/config/program_settings.h"
#include "core/router/app_router.h"
#include "devkit_service.h"
#include "dialog_stand_ins.h"
#include "key_actions.h"
#include "presentation/providers/di/providers.h"
#include "qml_providers.h"
#include "router_bridge.h"

#include <QTemporaryDir>
#include <QTest>

// A valid link for key n: 2 gives a user id ending in 2, the host s2.example and the name "Germany
// 2". Keep n to one digit, as the id has room for one after its zeros. The %20 also reads as a
// place marker, but a single arg() replaces only the lowest one, %1, so the encoded space
// survives.
inline QString vlessLink(int n)
{
    return QStringLiteral("vless://"
                          "0b6f8c1e-4d2a-4a57-9a31-00000000000%1@s%1.example:443?security=reality&pbk="
                          "F7Zzs5evz6n6EPxLbf4h1HjcoNGD2B7ZA8So-Ok2-A0"
                          "&sid=01&sni=www.example.com&type=tcp#Germany%20%1")
        .arg(n);
}

// Links 1..n, one a line: a subscription body.
inline std::string subscriptionBody(int n)
{
    QStringList lines;
    for (int i = 1; i <= n; ++i)
        lines << vlessLink(i);
    return lines.join(QLatin1Char('\n')).toStdString();
}

class KeysScreenTest : public ::testing::Test
{
protected:
    // Both are loopback addresses, so the local service can stand for two hosts; the settings
    // trust only this first one.
    static inline const QString trustedHost = QStringLiteral("127.0.0.2");
    static inline const QString otherHost = QStringLiteral("127.0.0.3");

    KeysScreenTest()
        : service(DevkitService::Options{{trustedHost, otherHost}, {}})
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(service.isRunning());
        ASSERT_TRUE(dir.isValid());
        AppConfig::resetForTests();
        AppLogger::initializeAt(dir.filePath(QStringLiteral("app.log")));
        settings = ProgramSettings::load(dir.filePath(QStringLiteral("none.json")));
        // The settings have to be complete before makeContainer(), whose factory copies them into
        // the container.
        settings.apiDomains = {service.httpUrl(trustedHost, QStringLiteral("/api/"))};
        settings.adminApiUrl = service.httpUrl(trustedHost, QStringLiteral("/api"));
        settings.appSecret = service.secret();
        settings.trustedSubscriptionHosts = {trustedHost};
        makeContainer();
    }

    void TearDown() override
    {
        providers.reset();
        container.reset();
        AppLogger::resetForTests();
        AppConfig::resetForTests();
    }

    // A fresh container over the same store (a restart of the program).
    void makeContainer()
    {
        // The providers are built over the container, so they go before the assignment below
        // destroys the old one. On the first call both are still empty.
        providers.reset();
        container = std::make_unique<ProviderContainer>();
        container->setDataDirectory(dir.filePath(QStringLiteral("store")));
        container->overrideWith<ProgramSettings>(
            [this](ProviderContainer &) { return std::make_unique<ProgramSettings>(settings); });
        container->overrideWith<VpnService>([this](ProviderContainer &) {
            auto recording = std::make_unique<RecordingVpnService>();
            recording->apiPort = std::nullopt; // no xray API to measure delays on
            // Ownership passes to the container on return; the raw pointer lets tests read the
            // recording and is valid only as long as that container.
            vpn = recording.get();
            return recording;
        });
        providers = std::make_unique<QmlProviders>(*container, dialogs);
        // Waiting here lets callers read the keys state straight after a restart.
        await(keys().loaded());
    }

    // Hands a view model what its screen hands it in the window, or (nothing) takes it all away.
    template <class KeyViewModel> void handOver(KeyViewModel &vm, bool nothing = false)
    {
        vm.setKeys(nothing ? nullptr : &keys());
        vm.setConnection(nothing ? nullptr : &connection());
        vm.setKeyActions(nothing ? nullptr : providers->keyActions());
        // The dialogs and the router belong to the fixture, not to the container, so they stay set
        // even when `nothing` is true.
        vm.setDialogs(&dialogs);
        vm.setRouter(&routerBridge);
    }

    VpnKeysNotifier &keys() { return container->vpnKeysProvider(); }
    ConnectionNotifier &connection() { return container->connectionProvider(); }

    // A subscription served at /sub/<name> on `host` with servers 1..n; its address.
    QString serveSubscription(const std::string &name, int servers, const QString &host = trustedHost)
    {
        // Serving a name again sends a new body and sets expired back to false, which is how a
        // renewal is played.
        service.patchState({{"subscriptions", {{name, {{"body", subscriptionBody(servers)}, {"expired", false}}}}}});
        return service.httpUrl(host, QStringLiteral("/sub/") + QString::fromStdString(name));
    }
    void expireSubscription(const std::string &name, bool expired = true)
    {
        service.patchState({{"subscriptions", {{name, {{"expired", expired}}}}}});
    }
    // Counts exact matches of the path among the requests the service still holds, so
    // clearRequests() starts a new count.
    int subscriptionFetches(const std::string &name)
    {
        int n = 0;
        for (const Json &r : service.requests())
            if (r["path"] == "/sub/" + name)
                ++n;
        return n;
    }

    VpnKey addStored(const QString &input)
    {
        const int before = keys().state().count();
        EXPECT_TRUE(await(keys().addKey(input)));
        // EXPECT is used because ASSERT cannot leave a function that returns a value. The key
        // comes back as a copy, which later changes of the state do not touch.
        EXPECT_EQ(keys().state().count(), before + 1);
        return keys().state().keys.last();
    }

    // Null when no key has the id. The pointer leads into the current state, so it must not be
    // kept across a change of the keys or a restart.
    const VpnKey *stored(const QString &id)
    {
        for (const VpnKey &k : keys().state().keys)
            if (k.id == id)
                return &k;
        return nullptr;
    }

    void connectTo(const VpnKey &key)
    {
        await(connection().connect(key));
        ASSERT_EQ(connection().state().status, VpnConnectionStatus::connected);
    }

    QStringList alertTitles() const
    {
        QStringList out;
        for (const auto &a : dialogService.alerts)
            out << a.request.title;
        return out;
    }

    // Keeps the event loop running until the condition holds, and returns false after ten seconds.
    static bool waitFor(const std::function<bool()> &condition) { return QTest::qWaitFor(condition, 10000); }

    DevkitService service;
    QTemporaryDir dir;
    ProgramSettings settings;
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<QmlProviders> providers;
    RecordingVpnService *vpn = nullptr;
    // Declared before `dialogs`, which is built from this and the link opener; members are
    // constructed in the order they stand here.
    ScriptedDialogService dialogService;
    RecordingLinkOpener linkOpener;
    AppDialogs dialogs{dialogService, linkOpener};
    AppRouter router{QStringLiteral("/keys")};
    RouterBridge routerBridge{router};
};
