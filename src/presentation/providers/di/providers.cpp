/*
 * Builds the program's services and state holders on demand and hands out references to them. Each
 * accessor built on read() passes it a factory, and that factory calls the accessors of what the
 * object needs, so reading one provider creates its missing dependencies first. read() records an
 * object only after its factory returns, which places dependencies earlier in m_owned, and also
 * means that a factory must not lead back to its own type. The references stay valid until the
 * container is destroyed.
 */
#include "presentation/providers/di/providers.h"

#include "platform/system_events.h"
#include "platform/vpn_service_impl.h"

#include "core/config/program_settings.h"
#include "core/router/app_router.h"
#include "core/utils/win_paths.h"

#include "data/datasources/local/storage_datasource.h"
#include "data/datasources/remote/api_client.h"
#include "data/datasources/remote/tv_auth_api.h"
#include "data/repositories/settings_repository_impl.h"
#include "data/repositories/vpn_keys_repository_impl.h"
#include "presentation/providers/account/account_provider.h"
#include "presentation/providers/links/links_provider.h"
#include "presentation/providers/settings/settings_provider.h"
#include "presentation/providers/sni/sni_providers.h"
#include "presentation/providers/split_tunneling/split_tunneling_provider.h"
#include "presentation/providers/version/app_version_provider.h"
#include "presentation/providers/vpn/connection_provider.h"
#include "presentation/providers/vpn/vpn_keys_provider.h"

ProviderContainer::ProviderContainer(QObject *parent)
    : QObject(parent)
{
}

ProviderContainer::~ProviderContainer()
{
    // Emptied from the back by hand, because the standard does not fix the order in which a vector
    // destroys its elements. If settingsProvider() is the first read, the store, the repository
    // and the notifier are created in that order and destroyed as notifier, repository, store.
    while (!m_owned.empty())
        m_owned.pop_back();
}

const ProgramSettings &ProviderContainer::programSettingsProvider()
{
    return read<ProgramSettings>([] { return std::make_unique<ProgramSettings>(ProgramSettings::instance()); });
}

QCoro::Task<PlatformConfig> ProviderContainer::platformConfigProvider()
{
    // Kept in a member instead of going through read(), so overrideWith() has no effect here;
    // callers get a copy.
    if (!m_platformConfig)
        m_platformConfig = co_await PlatformConfig::detect();
    co_return *m_platformConfig;
}

StorageDataSource &ProviderContainer::storageProvider()
{
    // The directory is handed over once, at creation, so setDataDirectory() must be called before
    // the first read of the store or of anything built on it.
    return read<StorageDataSource>([this] { return std::make_unique<StorageDataSourceImpl>(m_dataDirectory); });
}

SettingsRepository &ProviderContainer::settingsRepositoryProvider()
{
    return read<SettingsRepository>([this] { return std::make_unique<SettingsRepositoryImpl>(storageProvider()); });
}

SettingsNotifier &ProviderContainer::settingsProvider()
{
    return read<SettingsNotifier>([this] { return std::make_unique<SettingsNotifier>(settingsRepositoryProvider()); });
}

LocaleNotifier &ProviderContainer::localeProvider()
{
    return read<LocaleNotifier>([this] { return std::make_unique<LocaleNotifier>(settingsProvider()); });
}

ApiClient &ProviderContainer::apiClientProvider()
{
    return read<ApiClient>([this] { return std::make_unique<ApiClient>(programSettingsProvider()); });
}

VpnKeysRepository &ProviderContainer::vpnKeysRepositoryProvider()
{
    return read<VpnKeysRepository>([this] {
        // C++ does not fix the order in which these arguments are evaluated, but they all exist
        // before the repository does, and that is enough for the order of destruction.
        return std::make_unique<VpnKeysRepositoryImpl>(storageProvider(), apiClientProvider(),
                                                       programSettingsProvider());
    });
}

VpnKeysNotifier &ProviderContainer::vpnKeysProvider()
{
    return read<VpnKeysNotifier>(
        [this] { return std::make_unique<VpnKeysNotifier>(vpnKeysRepositoryProvider(), storageProvider()); });
}

SplitTunnelingNotifier &ProviderContainer::splitTunnelingProvider()
{
    return read<SplitTunnelingNotifier>([this] { return std::make_unique<SplitTunnelingNotifier>(storageProvider()); });
}

AppRouter &ProviderContainer::routerProvider()
{
    return read<AppRouter>([this] {
        DeepLinkKeyAdder addKey = [this](QString input, std::optional<QString> title) {
            // Looked up for each link, not when the router is built, so the window may set its
            // adder after reading the router. The keys holder is likewise first read here, so
            // creating the router does not start loading the keys.
            if (m_deepLinkKeyAdder)
                return m_deepLinkKeyAdder(std::move(input), std::move(title));
            return vpnKeysProvider().addKey(std::move(input), std::move(title));
        };
        return std::make_unique<AppRouter>(
            AppRoutes::splash(), deepLinkRedirect(std::move(addKey), programSettingsProvider().deepLinkDomains));
    });
}

LinksNotifier &ProviderContainer::linksProvider()
{
    return read<LinksNotifier>([this] { return std::make_unique<LinksNotifier>(apiClientProvider()); });
}

AppVersionNotifier &ProviderContainer::appVersionProvider()
{
    return read<AppVersionNotifier>(
        [this] { return std::make_unique<AppVersionNotifier>(apiClientProvider(), settingsProvider()); });
}

VpnService &ProviderContainer::vpnServiceProvider()
{
    return read<VpnService>([this] {
        return std::make_unique<VpnServiceImpl>(VpnServiceOptions::forThisSystem(programSettingsProvider()));
    });
}

QCoro::Task<QStringList> ProviderContainer::allowedDomainsProvider()
{
    // The same holder serves each call, so what it has fetched is shared. The coroutine keeps a
    // reference to it, so the container must outlive the returned task.
    auto &holder =
        read<AllowedDomainsHolder>([this] { return std::make_unique<AllowedDomainsHolder>(apiClientProvider()); });
    co_return co_await holder.domains();
}

SystemEvents &ProviderContainer::systemEventsProvider()
{
    return read<SystemEvents>([] { return SystemEvents::forThisSystem(); });
}

ConnectionNotifier &ProviderContainer::connectionProvider()
{
    return read<ConnectionNotifier>([this] {
        auto connection =
            std::make_unique<ConnectionNotifier>(vpnServiceProvider(), vpnKeysProvider(), splitTunnelingProvider(),
                                                 QUrl(programSettingsProvider().probeUrl));
        // Wired inside the factory, so no caller sees a connection without it. The settings and
        // system events are read before read() records the connection, and are therefore destroyed
        // after it. An override of ConnectionNotifier replaces this whole factory and has to do
        // its own wiring.
        connection->followSettings(settingsProvider());
        connection->watchSystem(systemEventsProvider());
        return connection;
    });
}

TvAuthApi &ProviderContainer::tvAuthApiProvider()
{
    return read<TvAuthApi>([this] { return std::make_unique<TvAuthApi>(programSettingsProvider()); });
}

AccountNotifier &ProviderContainer::accountProvider()
{
    // With the data directory set to "/tmp/t" the key file is "/tmp/t/account.key". A changed
    // folder means another key file, so the directory has to be set before this read too.
    return read<AccountNotifier>([this] {
        // The key that protects the token lives beside the store, readable by its owner only.
        const QString folder = m_dataDirectory.isEmpty() ? WinPaths::applicationSupportDir() : m_dataDirectory;
        return std::make_unique<AccountNotifier>(storageProvider(), tvAuthApiProvider(),
                                                 SecretBox(folder + QStringLiteral("/account.key")));
    });
}
