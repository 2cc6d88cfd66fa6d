/*
 * Keeps the VPN keys in memory in step with the repository and publishes each change as a new
 * state. Adding, editing, deleting and refreshing go to the repository first, and the keys in
 * memory follow only once it has succeeded. Coroutines that write the state after a wait hold a
 * QPointer to the notifier, because it can be destroyed meanwhile. Two timers run the refresh of
 * subscription keys, and m_refreshInFlight keeps passes from overlapping. Measured pings are
 * merged into the state only and are stripped from what updateKey() stores.
 */
#include "presentation/providers/vpn/vpn_keys_provider.h"

#include "core/config/app_config.h"
#include "core/utils/logger.h"
#include "data/datasources/local/storage_datasource.h"
#include "domain/repositories/vpn_keys_repository.h"

#include <QPointer>

#include <QCoro/QCoroSignal>

namespace {

const QString kTag = QStringLiteral("Keys");

} // namespace

VpnKeysState VpnKeysState::copyWith(const Changes &c) const
{
    // An unset defaultKeyId means "keep", so this function cannot clear the default key;
    // deleteKey() builds its state by hand for that reason.
    VpnKeysState next;
    next.keys = c.keys ? *c.keys : keys;
    next.isLoading = c.isLoading.value_or(isLoading);
    next.error = c.error;
    next.defaultKeyId = c.defaultKeyId ? c.defaultKeyId : defaultKeyId;
    return next;
}

std::optional<VpnKey> VpnKeysState::defaultKey() const
{
    if (keys.isEmpty())
        return std::nullopt;
    // An id that matches no key is not an error: the loop ends without a result and the first key
    // is answered, as when no default was chosen.
    if (defaultKeyId)
        for (const VpnKey &key : keys)
            if (key.id == *defaultKeyId)
                return key;
    return keys.first();
}

VpnKeysNotifier::VpnKeysNotifier(VpnKeysRepository &repository, StorageDataSource &storage, QObject *parent)
    : VpnKeysNotifier(repository, storage, Timing{}, parent)
{
}

VpnKeysNotifier::VpnKeysNotifier(VpnKeysRepository &repository, StorageDataSource &storage, Timing timing,
                                 QObject *parent)
    : StateNotifier(VpnKeysState{}, parent)
    , m_repository(repository)
    , m_storage(storage)
    , m_timing(timing)
{
    if (m_timing.period.count() <= 0)
        m_timing.period = AppConfig::subscriptionRefreshInterval();
    m_initialTimer.setSingleShot(true);
    // The inner coroutine gets the notifier as a parameter, which is copied into its frame. A
    // capture would live in the temporary lambda object, which is gone once the coroutine first
    // suspends.
    auto runPass = [this] {
        // A pass that throws (a store that cannot be written) must not end the program.
        [](QPointer<VpnKeysNotifier> self) -> QCoro::Task<> {
            try {
                co_await self->refreshAllSubscriptions();
            } catch (const std::exception &e) {
                AppLogger::error(QStringLiteral("Subscription refresh pass failed"), kTag, QString::fromUtf8(e.what()));
            }
        }(this);
    };
    connect(&m_initialTimer, &QTimer::timeout, this, runPass);
    // Both timers run the same pass, so a periodic tick that arrives during a slow first pass is
    // skipped by refreshAllSubscriptions().
    connect(&m_periodicTimer, &QTimer::timeout, this, runPass);
    loadKeys(); // not awaited: the holder exists at once, the stored keys follow
    startSubscriptionRefresh();
}

void VpnKeysNotifier::startSubscriptionRefresh()
{
    m_initialTimer.stop();
    m_periodicTimer.stop();
    m_initialTimer.start(m_timing.initialDelay);
    m_periodicTimer.start(m_timing.period);
    using std::chrono::duration_cast;
    using std::chrono::seconds;
    AppLogger::info(
        QStringLiteral("Subscription auto-refresh started: initialDelay=")
            + QString::number(duration_cast<seconds>(m_timing.initialDelay).count()) + QStringLiteral("s, period=")
            + QString::number(duration_cast<seconds>(m_timing.period).count()) + QStringLiteral("s (isDev=")
            + (AppConfig::isDevelopment() ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(")"),
        kTag);
}

void VpnKeysNotifier::dispose()
{
    m_initialTimer.stop();
    m_periodicTimer.stop();
}

QCoro::Task<> VpnKeysNotifier::loadKeys()
{
    QPointer<VpnKeysNotifier> self(this);
    setState(state().copyWith({.isLoading = true}));
    try {
        const QList<VpnKey> keys = co_await m_repository.getKeys();
        std::optional<QString> id = co_await m_storage.getString(QString::fromLatin1(defaultKeyStorageKey));
        if (!self)
            co_return;
        // A stored id whose key no longer exists is dropped here, in memory only, and defaultKey()
        // then answers with the first key.
        if (id && std::none_of(keys.begin(), keys.end(), [&](const VpnKey &k) { return k.id == *id; }))
            id.reset();
        setState(state().copyWith({.keys = keys, .isLoading = false, .defaultKeyId = id}));
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        setState(state().copyWith({.isLoading = false, .error = QString::fromUtf8(e.what())}));
    }
    // Set after a failed load too, so that loaded() never waits for a load that is over, and set
    // before the signal, so that a slot calling loaded() returns at once.
    m_loaded = true;
    Q_EMIT loadFinished();
}

QCoro::Task<> VpnKeysNotifier::loaded()
{
    // loadFinished is emitted for the one load at creation; a caller that comes later would wait
    // forever without this test.
    if (!m_loaded)
        co_await qCoro(this, &VpnKeysNotifier::loadFinished);
}

QCoro::Task<bool> VpnKeysNotifier::addKey(QString input, std::optional<QString> title)
{
    const std::optional<Failure> failure = co_await add(std::move(input), std::move(title));
    co_return !failure.has_value();
}

QCoro::Task<std::optional<Failure>> VpnKeysNotifier::add(QString input, std::optional<QString> title)
{
    QPointer<VpnKeysNotifier> self(this);
    setState(state().copyWith({.isLoading = true}));
    const Result<VpnKey> added = co_await m_repository.addKey(input, title);
    if (!added) {
        if (self)
            setState(state().copyWith({.isLoading = false, .error = added.error().message()}));
        // The caller learns the failure even when the notifier has gone; only the state change
        // depends on it still being there.
        co_return std::optional<Failure>(added.error());
    }
    if (self) {
        // The list is read after the wait, not before it, so keys added or removed in the meantime
        // are not overwritten.
        QList<VpnKey> keys = state().keys;
        keys.append(*added);
        setState(state().copyWith({.keys = keys, .isLoading = false}));
    }
    co_return std::nullopt;
}

QCoro::Task<AddedKeys> VpnKeysNotifier::addKeys(QList<std::pair<QString, std::optional<QString>>> inputs)
{
    QPointer<VpnKeysNotifier> self(this);
    setState(state().copyWith({.isLoading = true}));
    AddedKeys result = co_await m_repository.addKeys(std::move(inputs));
    if (!self)
        co_return result;
    // With a failure set, nothing from the batch is appended and the keys in memory stay as they
    // were.
    if (result.failure) {
        setState(state().copyWith({.isLoading = false, .error = result.failure->message()}));
        co_return result;
    }
    QList<VpnKey> keys = state().keys;
    keys.append(result.added);
    setState(state().copyWith({.keys = keys, .isLoading = false}));
    co_return result;
}

// Matches by id and keeps the key's place in the list. When the key was deleted meanwhile nothing
// matches and it is not brought back; the state's error is cleared either way.
void VpnKeysNotifier::replaceKey(const VpnKey &key)
{
    QList<VpnKey> keys = state().keys;
    for (VpnKey &k : keys)
        if (k.id == key.id)
            k = key;
    setState(state().copyWith({.keys = keys}));
}

namespace {

VlessStatic withoutPing(const VlessStatic &server)
{
    VlessStatic::Changes changes;
    changes.ping = std::optional<int>();
    return server.copyWith(changes);
}

// A key holds copies of servers in three places: the list, the automatic choice and the current
// choice. Each has its own ping, so all three are stripped, and a choice that is not set stays
// unset.
VpnKey withoutPings(const VpnKey &key)
{
    QList<VlessStatic> servers = key.vlessStatics;
    for (VlessStatic &server : servers)
        server = withoutPing(server);
    VpnKey::Changes changes;
    changes.vlessStatics = servers;
    if (key.autoVlessStatic)
        changes.autoVlessStatic = std::optional<VlessStatic>(withoutPing(*key.autoVlessStatic));
    if (key.currentVlessStatic)
        changes.currentVlessStatic = std::optional<VlessStatic>(withoutPing(*key.currentVlessStatic));
    return key.copyWith(changes);
}

} // namespace

QCoro::Task<> VpnKeysNotifier::updateKey(VpnKey key)
{
    QPointer<VpnKeysNotifier> self(this);
    // Pings are measurements of one connection: stored, they would look measured after a restart.
    co_await m_repository.updateKey(withoutPings(key));
    // The key goes into the state with its pings, so the screens keep showing them. If the write
    // throws, this is not reached and the old key stays.
    if (self)
        replaceKey(key);
}

QCoro::Task<> VpnKeysNotifier::deleteKey(QString id)
{
    QPointer<VpnKeysNotifier> self(this);
    co_await m_repository.deleteKey(id);
    if (!self)
        co_return;
    const bool wasDefault = state().defaultKeyId == id;
    if (wasDefault) {
        co_await m_storage.remove(QString::fromLatin1(defaultKeyStorageKey));
        if (!self)
            co_return;
    }
    // Built from scratch because copyWith() would keep the old default id. With keys a, b, c and
    // default b, deleting b leaves a, c and no default, so defaultKey() answers a.
    VpnKeysState next;
    for (const VpnKey &k : state().keys)
        if (k.id != id)
            next.keys.append(k);
    next.isLoading = state().isLoading;
    // Compared again rather than taken from wasDefault, since another key may have become the
    // default while the stored id was being removed.
    next.defaultKeyId = state().defaultKeyId == id ? std::nullopt : state().defaultKeyId;
    setState(std::move(next));
}

QCoro::Task<> VpnKeysNotifier::setDefaultKey(QString id)
{
    // The id is not checked against the keys; with an unknown one defaultKey() answers the first
    // key.
    setState(state().copyWith({.defaultKeyId = id}));
    co_await m_storage.setString(QString::fromLatin1(defaultKeyStorageKey), id);
}

QCoro::Task<std::optional<Failure>> VpnKeysNotifier::refreshKey(VpnKey key)
{
    QPointer<VpnKeysNotifier> self(this);
    const Result<VpnKey> refreshed = co_await m_repository.refreshKey(key);
    // The failure is only returned, not put into the state's error, so a failed background refresh
    // shows no error on the screens.
    if (!refreshed)
        co_return refreshed.error();
    if (self)
        replaceKey(*refreshed);
    co_return std::nullopt;
}

void VpnKeysNotifier::updatePings(const QString &keyId, const QHash<QString, qint64> &delays)
{
    QList<VpnKey> keys = state().keys;
    for (VpnKey &key : keys) {
        if (key.id != keyId)
            continue;
        QList<VlessStatic> servers = key.vlessStatics;
        for (VlessStatic &server : servers) {
            const auto it = delays.constFind(server.tag);
            // A server without a measurement in this cycle keeps the ping it had.
            if (it == delays.constEnd())
                continue;
            // The limit is tested before halving, so an unreachable server keeps the exact marker
            // value: 180 gives 90, 181 also gives 90, and 99999999 stays 99999999.
            const int ping = *it < kUnreachablePing ? int(*it / 2) : kUnreachablePing;
            VlessStatic::Changes measured;
            measured.ping = std::optional<int>(ping);
            server = server.copyWith(measured);
        }
        VpnKey::Changes changes;
        changes.vlessStatics = servers;
        key = key.copyWith(changes);
    }
    setState(state().copyWith({.keys = keys}));
}

QCoro::Task<> VpnKeysNotifier::refreshAllSubscriptions()
{
    // There is no wait between this test and raising the flag, so two passes on the event loop
    // cannot both get through.
    if (m_refreshInFlight) {
        AppLogger::info(QStringLiteral("Previous subscription refresh still in flight, skipping tick"), kTag);
        Q_EMIT refreshPassFinished();
        co_return;
    }
    m_refreshInFlight = true;
    QList<VpnKey> subscriptions;
    // The pass works on its own copy of the keys, because refreshKey() replaces the list in the
    // state while the loop is running.
    for (const VpnKey &k : state().keys)
        if (k.isSubscription())
            subscriptions.append(k);
    if (subscriptions.isEmpty()) {
        m_refreshInFlight = false;
        Q_EMIT refreshPassFinished();
        co_return;
    }
    AppLogger::info(QStringLiteral("Refreshing ") + QString::number(subscriptions.size())
                        + QStringLiteral(" subscription(s)"),
                    kTag);
    QPointer<VpnKeysNotifier> self(this);
    std::exception_ptr error;
    try {
        // Keys are refreshed one after another. A returned failure is logged and the next key
        // follows; an exception ends the pass, leaving the remaining keys for the next one.
        for (const VpnKey &key : subscriptions) {
            const std::optional<Failure> failure = co_await refreshKey(key);
            if (!self)
                co_return;
            if (failure)
                AppLogger::warning(QStringLiteral("Subscription refresh failed for \"") + key.title
                                       + QStringLiteral("\": ") + failure->message(),
                                   kTag);
        }
    } catch (...) {
        // Held back until the flag is lowered and the signal sent. Thrown straight on, it would
        // leave the flag raised and every later pass would be skipped.
        error = std::current_exception();
    }
    if (!self)
        co_return;
    m_refreshInFlight = false;
    Q_EMIT refreshPassFinished();
    if (error)
        std::rethrow_exception(error);
}
