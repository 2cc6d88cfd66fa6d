#pragma once

#include "core/config/platform_config.h"
#include "presentation/providers/di/screen_holders.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <typeindex>
#include <unordered_map>
#include <vector>

class StorageDataSource;
class SettingsRepository;
class SettingsNotifier;
class LocaleNotifier;
class ApiClient;
class LinksNotifier;
class AllowedDomainsHolder;
class VpnKeysRepository;
class VpnKeysNotifier;
class AppRouter;
class SplitTunnelingNotifier;
class SystemEvents;
class VpnService;
class ConnectionNotifier;
class TvAuthApi;
class AccountNotifier;
class AppVersionNotifier;
struct ProgramSettings;

// The one state container of the process: every shared service and state holder, created on first
// read, kept until the container goes (in reverse order of creation). Tests build their own container
// and override any provider before its first read.
class ProviderContainer : public QObject
{
    Q_OBJECT
public:
    explicit ProviderContainer(QObject *parent = nullptr);
    ~ProviderContainer() override;

    // Replaces what a provider creates. Must be called before the provider is first read.
    template <class T> void overrideWith(std::function<std::unique_ptr<T>(ProviderContainer &)> factory)
    {
        m_overrides[std::type_index(typeid(T))] = [f = std::move(factory)](ProviderContainer &c) {
            return Holder(f(c).release(), [](void *p) { delete static_cast<T *>(p); });
        };
    }

    // Folder for the key-value store (tests); the application-support folder by default.
    void setDataDirectory(const QString &dir) { m_dataDirectory = dir; }
    const QString &dataDirectory() const { return m_dataDirectory; }

    // ---- providers ----
    // The settings supplied with the program (ProgramSettings::instance() unless overridden); every
    // service the container creates takes its settings from here.
    const ProgramSettings &programSettingsProvider();
    QCoro::Task<PlatformConfig> platformConfigProvider();
    StorageDataSource &storageProvider();
    SettingsRepository &settingsRepositoryProvider();
    SettingsNotifier &settingsProvider();
    LocaleNotifier &localeProvider();
    ApiClient &apiClientProvider();
    VpnKeysRepository &vpnKeysRepositoryProvider();
    // Starts loading the stored keys and the subscription refresh timers when first read.
    VpnKeysNotifier &vpnKeysProvider();
    // Starts loading the stored split tunnelling choice when first read.
    SplitTunnelingNotifier &splitTunnelingProvider();
    // The window's router: the route table from "/", with the deep-link hook adding keys (links on our
    // scheme and on the program settings' deepLinkDomains).
    AppRouter &routerProvider();
    // Who adds the key of a deep link: the window sets one that tells the user how it went (a bad key,
    // a duplicate); without it the keys holder adds it quietly.
    void setDeepLinkKeyAdder(std::function<QCoro::Task<bool>(QString input, std::optional<QString> title)> adder)
    {
        m_deepLinkKeyAdder = std::move(adder);
    }
    LinksNotifier &linksProvider();
    // The VPN service: the proxy programs of this system (tests override it with the devkit's).
    VpnService &vpnServiceProvider();
    // The network's comings and goings and wakes from sleep (tests override it with one they drive).
    SystemEvents &systemEventsProvider();
    // The connection controller over the VPN service, the keys and the split tunnelling choice; the
    // screens read and drive it, "Quit" stops it before the program ends. Tests replace the VPN service.
    ConnectionNotifier &connectionProvider();
    // The account calls of the admin API (sign-ins, the account's keys).
    TvAuthApi &tvAuthApiProvider();
    // The signed-in account: its token (protected at rest beside the store) and name; read when first used.
    AccountNotifier &accountProvider();
    // The version check: asks the service when first read and then periodically.
    AppVersionNotifier &appVersionProvider();
    // Fetched on first use and kept; a failed fetch gives an empty list and is tried again by the next read.
    QCoro::Task<QStringList> allowedDomainsProvider();

    // The screens' holder of type T (an entry of KELVO_SCREEN_HOLDERS), through its accessor.
    template <class T> T &holder();

    // True once a provider of type T has been created (tests and start-up checks).
    template <class T> bool has() const { return m_instances.contains(std::type_index(typeid(T))); }

    // The shared object of type T that is not one of the accessors above (the screens' shared actions):
    // created with the override or `create` on its first read and kept like every provider.
    template <class T, class Create> T &provide(Create &&create) { return read<T>(std::forward<Create>(create)); }

protected:
    // Returns the instance of T, creating it with the override or `create` on the first read.
    template <class T, class Create> T &read(Create &&create)
    {
        const std::type_index key(typeid(T));
        if (auto it = m_instances.find(key); it != m_instances.end())
            return *static_cast<T *>(it->second);
        Holder holder = [&] {
            if (auto o = m_overrides.find(key); o != m_overrides.end())
                return o->second(*this);
            return Holder(static_cast<T *>(create().release()), [](void *p) { delete static_cast<T *>(p); });
        }();
        T *instance = static_cast<T *>(holder.get());
        m_instances.emplace(key, instance);
        m_owned.push_back(std::move(holder));
        return *instance;
    }

private:
    using Holder = std::unique_ptr<void, void (*)(void *)>;

    std::unordered_map<std::type_index, std::function<Holder(ProviderContainer &)>> m_overrides;
    std::unordered_map<std::type_index, void *> m_instances;
    std::vector<Holder> m_owned; // creation order; destroyed in reverse
    std::optional<PlatformConfig> m_platformConfig;
    QString m_dataDirectory;
    std::function<QCoro::Task<bool>(QString, std::optional<QString>)> m_deepLinkKeyAdder;
};

#define KELVO_CONTAINER_HOLDER(Type, name, accessor)                                                                   \
    template <> inline Type &ProviderContainer::holder<Type>() { return accessor(); }
KELVO_SCREEN_HOLDERS(KELVO_CONTAINER_HOLDER)
#undef KELVO_CONTAINER_HOLDER
