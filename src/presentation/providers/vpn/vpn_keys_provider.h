#pragma once

#include "core/errors/failures.h"
#include "core/utils/state_notifier.h"
#include "domain/entities/vpn_key.h"
#include "domain/repositories/vpn_keys_repository.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

class StorageDataSource;
class VpnKeysRepository;

// The user's keys as the screens see them. QML reads the properties below; the keys themselves reach
// a screen as the rows of a list model.
struct VpnKeysState {
    Q_GADGET
    Q_PROPERTY(bool isLoading MEMBER isLoading)
    Q_PROPERTY(QString error READ errorText)
    Q_PROPERTY(QString defaultKeyId READ defaultKeyIdText)
    Q_PROPERTY(bool isEmpty READ isEmpty)
    Q_PROPERTY(int count READ count)

public:
    QList<VpnKey> keys;
    bool isLoading = false;
    std::optional<QString> error;
    std::optional<QString> defaultKeyId;

    // Unset members keep their value, except `error`, which is always taken from the changes: a copy
    // made without an error clears it.
    struct Changes {
        std::optional<QList<VpnKey>> keys = std::nullopt;
        std::optional<bool> isLoading = std::nullopt;
        std::optional<QString> error = std::nullopt;
        std::optional<QString> defaultKeyId = std::nullopt;
    };
    VpnKeysState copyWith(const Changes &changes) const;

    // The key with defaultKeyId, else the first key; none without keys.
    std::optional<VpnKey> defaultKey() const;
    bool isEmpty() const { return keys.isEmpty(); }
    int count() const { return static_cast<int>(keys.size()); }
    QString errorText() const { return error.value_or(QString()); }
    QString defaultKeyIdText() const { return defaultKeyId.value_or(QString()); }

    friend bool operator==(const VpnKeysState &, const VpnKeysState &) = default;
};

// Holds the keys: loads them at creation, carries out additions, edits, deletions and refreshes through
// the repository, refreshes every subscription key on a timer, and merges measured delays into the keys.
class VpnKeysNotifier : public StateNotifier<VpnKeysState>
{
    Q_OBJECT
    Q_PROPERTY(VpnKeysState state READ state NOTIFY stateChanged)
public:
    static constexpr const char *defaultKeyStorageKey = "default-key-id";

    // Production: first pass 10 s after creation, then every AppConfig::subscriptionRefreshInterval().
    struct Timing {
        std::chrono::milliseconds initialDelay{10'000};
        std::chrono::milliseconds period{0}; // 0: AppConfig::subscriptionRefreshInterval()
    };

    VpnKeysNotifier(VpnKeysRepository &repository, StorageDataSource &storage, QObject *parent = nullptr);
    VpnKeysNotifier(VpnKeysRepository &repository, StorageDataSource &storage, Timing timing,
                    QObject *parent = nullptr);

    // True when a key was added; otherwise the state's error says why.
    QCoro::Task<bool> addKey(QString input, std::optional<QString> title = std::nullopt);
    // The same, answering why it failed (nothing when the key was added), for callers that tell the user.
    QCoro::Task<std::optional<Failure>> add(QString input, std::optional<QString> title = std::nullopt);
    // Several keys (input and title) in one pass and one write; the state changes once.
    QCoro::Task<AddedKeys> addKeys(QList<std::pair<QString, std::optional<QString>>> inputs);
    // Storage failures reach the caller (StorageError).
    QCoro::Task<> updateKey(VpnKey key);
    QCoro::Task<> deleteKey(QString id);
    // The state changes first, then the id is stored.
    QCoro::Task<> setDefaultKey(QString id);
    // Fetches a subscription key's servers again; the failure, if any.
    QCoro::Task<std::optional<Failure>> refreshKey(VpnKey key);
    // Measured delays (outbound tag -> milliseconds) of one key's servers; kept in memory only. Each
    // stored value is half the measured delay, or 99999999 for an unreachable server.
    void updatePings(const QString &keyId, const QHash<QString, qint64> &delays);

    // Resolves when the initial load has ended (successfully or not).
    QCoro::Task<> loaded();
    // One pass over the subscription keys (the timers run it); skipped while another pass runs.
    QCoro::Task<> refreshAllSubscriptions();
    std::chrono::milliseconds refreshPeriod() const { return std::chrono::milliseconds(m_periodicTimer.interval()); }
    // Stops both refresh timers.
    void dispose();

Q_SIGNALS:
    void loadFinished();
    // After every pass, skipped ones included.
    void refreshPassFinished();

private:
    QCoro::Task<> loadKeys();
    void startSubscriptionRefresh();
    void replaceKey(const VpnKey &key);

    VpnKeysRepository &m_repository;
    StorageDataSource &m_storage;
    Timing m_timing;
    QTimer m_initialTimer;
    QTimer m_periodicTimer;
    bool m_refreshInFlight = false;
    bool m_loaded = false;
};
