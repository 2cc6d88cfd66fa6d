#pragma once

#include "domain/repositories/vpn_keys_repository.h"

#include <QObject>

#include <chrono>

class ApiClient;
class StorageDataSource;
struct ProgramSettings;

// Keys stored as one JSON array under "vpn-keys-new"; keys of the earlier format ("Vpn-keys") are moved
// over on the first read (an entry that could not be fetched for lack of network stays for a later
// start). Subscription bodies are fetched through ApiClient::getUrl, trying the
// service's other hosts as mirrors of a trusted address.
class VpnKeysRepositoryImpl : public QObject, public VpnKeysRepository
{
    Q_OBJECT
public:
    static constexpr const char *keysStorageKey = "vpn-keys-new";
    static constexpr const char *legacyKeysStorageKey = "Vpn-keys";
    // Bodies at least this long are parsed on a worker thread, off the event loop.
    static constexpr qsizetype offLoopParseSize = 64 * 1024;

    struct Timing {
        std::chrono::milliseconds candidateLimit{5000}; // per subscription candidate, whole request
    };

    // Takes the server limit and the trusted subscription hosts from `settings`.
    VpnKeysRepositoryImpl(StorageDataSource &storage, ApiClient &api, const ProgramSettings &settings,
                          QObject *parent = nullptr);
    VpnKeysRepositoryImpl(StorageDataSource &storage, ApiClient &api, const ProgramSettings &settings, Timing timing,
                          QObject *parent = nullptr);

    QCoro::Task<QList<VpnKey>> getKeys() override;
    QCoro::Task<Result<VpnKey>> addKey(QString input, std::optional<QString> title = std::nullopt) override;
    QCoro::Task<bool> isDuplicate(QString input) override;
    QCoro::Task<AddedKeys> addKeys(QList<std::pair<QString, std::optional<QString>>> inputs) override;
    QCoro::Task<> updateKey(VpnKey key) override;
    QCoro::Task<> deleteKey(QString id) override;
    QCoro::Task<Result<VpnKey>> refreshKey(VpnKey key) override;

    // The link in pasted text: the trimmed text when it starts with a scheme we know, else the first
    // "vless://", "http://" or "https://" address inside it, else the trimmed text.
    static QString extractKeyFromInput(const QString &input);
    // The host of a subscription address, or "Subscription".
    static QString titleFromUrl(const QString &link);

Q_SIGNALS:
    void migrationFinished();

private:
    QCoro::Task<> ensureMigrated();
    QCoro::Task<> migrateLegacyKeys();
    QCoro::Task<Result<VpnKey>> parseKey(QString input, std::optional<QString> title);
    QCoro::Task<QList<VlessStatic>> parseServers(QString body, QString source);
    QCoro::Task<Result<QString>> fetchSubscriptionBody(QString url);
    QCoro::Task<Result<VpnKey>> refreshSubscription(VpnKey key);
    QCoro::Task<> saveKeys(QList<VpnKey> keys);
    QCoro::Task<QList<VpnKey>> readStoredKeys(bool logFailures);

    enum class Migration { notStarted, running, done };

    StorageDataSource &m_storage;
    ApiClient &m_api;
    Timing m_timing;
    int m_maxServersPerKey;
    QStringList m_trustedHosts;
    Migration m_migration = Migration::notStarted;
};
