#include "presentation/providers/vpn/connection_provider.h"

#include "core/utils/logger.h"
#include "data/datasources/remote/http_client.h"
#include "platform/vpn_service.h"
#include "presentation/providers/split_tunneling/split_tunneling_provider.h"
#include "presentation/providers/vpn/vpn_keys_provider.h"

#include <QCoreApplication>
#include <QPointer>
#include <QScopeGuard>
#include <QUrl>

#include <algorithm>
#include <exception>

namespace {

const QString tag = QStringLiteral("Connection");

QString text(const char *utf8) { return QString::fromUtf8(utf8); }

// The printed form of a failure, as the screens show it.
QString printed(std::exception_ptr error) { return QStringLiteral("Exception: ") + errorText(error); }

// A delay as the keys state keeps it (half the measured round trip), or the unreachable mark.
int pingOf(qint64 delay) { return delay >= 0 && delay < kUnreachablePing ? int(delay / 2) : kUnreachablePing; }

bool isOrdinary(const VlessStatic &s) { return !s.isExcludedFromAutoLocation() && !s.isWhitelistBypass(); }

} // namespace

ConnectionNotifier::ConnectionNotifier(VpnService &service, VpnKeysNotifier &keys,
                                       SplitTunnelingNotifier &splitTunneling, QUrl probeUrl, QObject *parent)
    : ConnectionNotifier(service, keys, splitTunneling, XrayApiAccess::overGrpc(), Timing{}, std::move(probeUrl),
                         parent)
{
}

ConnectionNotifier::ConnectionNotifier(VpnService &service, VpnKeysNotifier &keys,
                                       SplitTunnelingNotifier &splitTunneling, std::unique_ptr<XrayApiAccess> xray,
                                       Timing timing, QUrl probeUrl, QObject *parent)
    : StateNotifier<VpnConnectionState>(VpnConnectionState{}, parent)
    , m_service(service)
    , m_keys(keys)
    , m_splitTunneling(splitTunneling)
    , m_xray(std::move(xray))
    , m_timing(timing)
    , m_probeUrl(std::move(probeUrl))
{
    m_pingTimer.setInterval(m_timing.pingPeriod);
    QObject::connect(&m_pingTimer, &QTimer::timeout, this, [this] { updatePings(); });
    QObject::connect(&m_connectionCheckTimer, &QTimer::timeout, this, [this] { checkConnection(); });
    subscribeToVpnEvents();
    startConnectionCheck();
}

ConnectionNotifier::~ConnectionNotifier() = default;

// ---- connect and disconnect ---------------------------------------------------------------------

QCoro::Task<> ConnectionNotifier::connect(VpnKey key)
{
    QPointer<ConnectionNotifier> self(this);
    const VpnConnectionStatus status = state().status;
    if (status == VpnConnectionStatus::connecting || status == VpnConnectionStatus::disconnecting) {
        // The home screen ignores taps now, but the tray, deep links and refreshes reach us too.
        AppLogger::warning(QStringLiteral("connect() ignored: ") + toString(status), tag);
        co_return;
    }

    std::optional<VlessStatic> location = key.currentVlessStatic;
    if (!location)
        location = key.autoVlessStatic;
    if (!location)
        location = key.bestLocation();
    if (!location) {
        setState(state().copyWith({.errorMessage = text(noLocationsMessage)}));
        AppLogger::warning(QStringLiteral("connect() aborted: key ") + key.id + QStringLiteral(" has no vlessStatics"),
                           tag);
        co_return;
    }

    bool permitted = false;
    try {
        permitted = co_await m_service.checkVpnPermission();
    } catch (...) {
        if (self)
            setState(state().copyWith(
                {.status = VpnConnectionStatus::disconnected, .errorMessage = printed(std::current_exception())}));
        co_return;
    }
    if (!self)
        co_return;
    if (!permitted) {
        setState(
            state().copyWith({.status = VpnConnectionStatus::disconnected, .errorMessage = text(noPermissionMessage)}));
        co_return;
    }

    setState(state().copyWith({.status = VpnConnectionStatus::connecting,
                               .currentKey = key,
                               .currentLocation = location,
                               .errorMessage = std::optional<QString>()}));

    // The split tunnelling choice is read from storage when its holder is created; a connection made
    // before that finished would go out without it.
    co_await m_splitTunneling.loaded();
    if (!self)
        co_return;
    try {
        co_await m_service.connect(ConnectMode::vpn, std::move(key), buildSplitTunnelingConfig());
    } catch (...) {
        if (self)
            setState(state().copyWith(
                {.status = VpnConnectionStatus::disconnected, .errorMessage = printed(std::current_exception())}));
    }
}

QCoro::Task<> ConnectionNotifier::disconnect()
{
    QPointer<ConnectionNotifier> self(this);
    setState(state().copyWith({.status = VpnConnectionStatus::disconnecting}));
    try {
        co_await m_service.disconnect();
    } catch (...) {
        if (self)
            setState(state().copyWith(
                {.status = VpnConnectionStatus::disconnected, .errorMessage = printed(std::current_exception())}));
        co_return;
    }
    if (self)
        setState(VpnConnectionState{});
}

void ConnectionNotifier::clearError()
{
    if (state().errorMessage && !state().errorMessage->isEmpty())
        setState(state().copyWith({.errorMessage = std::optional<QString>()}));
}

void ConnectionNotifier::dispose()
{
    m_connectionCheckTimer.stop();
    m_pingTimer.stop();
    QObject::disconnect(m_subscription);
}

SplitTunnelingConfig ConnectionNotifier::buildSplitTunnelingConfig() const
{
    return m_splitTunneling.state().toConfig();
}

// ---- service events -----------------------------------------------------------------------------

void ConnectionNotifier::subscribeToVpnEvents()
{
    m_subscription = QObject::connect(&m_service, &VpnService::stateEvent, this,
                                      [this](const QVariantMap &event) { handleVpnStateChange(event); });
}

void ConnectionNotifier::handleVpnStateChange(const QVariantMap &event)
{
    const QString status = event.value(QStringLiteral("status")).toString();
    if (status == QLatin1String("CONNECTED")) {
        ++m_session;
        std::optional<int> apiPort;
        bool ok = false;
        const int port = event.value(QStringLiteral("apiPort")).toInt(&ok);
        if (ok)
            apiPort = port;
        setState(state().copyWith({.status = VpnConnectionStatus::connected,
                                   .apiPort = apiPort,
                                   .connectedAt = QDateTime::currentDateTime()}));
        // The key's manual choice is forced by the first cycle that reaches xray's API (the API may
        // not answer yet at this moment).
        m_manualChoicePending = state().currentKey && state().currentKey->currentVlessStatic;
        m_manualChoiceErrorShown = false;
        startPingUpdates();
    } else if (status == QLatin1String("DISCONNECTED")) {
        ++m_session;
        setState(state().copyWith({.status = VpnConnectionStatus::disconnected,
                                   .apiPort = std::optional<int>(),
                                   .connectedAt = std::optional<QDateTime>(),
                                   .fallbackLocation = std::optional<VlessStatic>()}));
        stopPingUpdates();
    } else if (status == QLatin1String("CONNECTING")) {
        setState(state().copyWith({.status = VpnConnectionStatus::connecting}));
    } else if (status == QLatin1String("DISCONNECTING")) {
        setState(state().copyWith({.status = VpnConnectionStatus::disconnecting}));
    }
}

// ---- connectivity check -------------------------------------------------------------------------

void ConnectionNotifier::startConnectionCheck() { m_connectionCheckTimer.start(m_timing.connectionCheckPeriod); }

QCoro::Task<> ConnectionNotifier::checkConnection()
{
    QPointer<ConnectionNotifier> self(this);
    if (state().status != VpnConnectionStatus::connected) {
        if (state().isAlive)
            setState(state().copyWith({.isAlive = false}));
        Q_EMIT connectionCheckFinished();
        co_return;
    }
    const quint64 session = m_session;
    bool alive = false;
    // The client outlives this check by one turn of the loop: a timed-out request ends inside its reply's
    // abort(), and destroying the client there would delete that reply under its own feet.
    auto client = std::make_shared<HttpClient>();
    auto release = qScopeGuard([client] { QTimer::singleShot(0, qApp, [client] {}); });
    try {
        HttpRequest request;
        request.url = m_probeUrl;
        request.acceptAllStatuses = true;
        request.responseType = QStringLiteral("bytes");
        request.timeLimit = m_timing.probeTimeout;
        const HttpResponse response = co_await client->send(std::move(request));
        alive = response.statusCode == 204;
    } catch (...) {
        alive = false;
    }
    // An answer for a connection that has ended (or been replaced) says nothing about the current one.
    if (!self || session != m_session)
        co_return;
    if (state().isAlive != alive)
        setState(state().copyWith({.isAlive = alive}));
    Q_EMIT connectionCheckFinished();
}

// ---- delay measurements and whitelist fallback --------------------------------------------------

void ConnectionNotifier::setFallback(std::optional<VlessStatic> server)
{
    m_fallbackTag = server ? server->tag : QString();
    if (state().fallbackLocation != server)
        setState(state().copyWith({.fallbackLocation = std::move(server)}));
}

void ConnectionNotifier::startPingUpdates()
{
    m_pingTimer.stop();
    setFallback(std::nullopt);
    m_pings.clear();
    updatePings();
    m_pingTimer.start();
}

void ConnectionNotifier::stopPingUpdates()
{
    m_pingTimer.stop();
    setFallback(std::nullopt);
}

QString ConnectionNotifier::runningTag(const VlessStatic &server) const
{
    if (!state().currentKey)
        return {};
    for (const VlessStatic &running : state().currentKey->vlessStatics)
        if (running.staticLink == server.staticLink)
            return running.tag;
    return {};
}

QCoro::Task<> ConnectionNotifier::updatePings()
{
    QPointer<ConnectionNotifier> self(this);
    if (!state().apiPort || !state().currentKey)
        co_return;
    const quint64 session = m_session;
    const int apiPort = *state().apiPort;
    try {
        const QHash<QString, qint64> delays = co_await m_xray->fetchDelays(apiPort);
        // A cycle that outlived its connection must not write another connection's delays.
        if (!self || session != m_session)
            co_return;

        // xray reports the tags of the running configuration; the keys state may hold a refreshed list
        // of the key by now, so delays travel by server link, never by position or tag.
        const VpnKey running = *state().currentKey;
        QHash<QString, QString> tagByLink;
        for (const VpnKey &key : m_keys.state().keys) {
            if (key.id != running.id)
                continue;
            tagByLink.reserve(key.vlessStatics.size());
            for (const VlessStatic &s : key.vlessStatics)
                tagByLink.insert(s.staticLink, s.tag);
        }
        QHash<QString, qint64> stateDelays;
        stateDelays.reserve(delays.size());
        for (const VlessStatic &s : running.vlessStatics) {
            const auto delay = delays.constFind(s.tag);
            if (delay == delays.constEnd())
                continue;
            m_pings.insert(s.tag, pingOf(*delay));
            if (const auto stateTag = tagByLink.constFind(s.staticLink); stateTag != tagByLink.constEnd())
                stateDelays.insert(*stateTag, *delay);
        }
        m_keys.updatePings(running.id, stateDelays);
        if (m_manualChoicePending)
            co_await applyManualChoice(session);
        co_await maybeApplyWhitelistFallback(session);
    } catch (...) {
        AppLogger::warning(QStringLiteral("Failed to fetch observatory delays: ") + errorText(std::current_exception()),
                           tag);
    }
    if (self && session == m_session)
        Q_EMIT pingCycleFinished();
}

QCoro::Task<> ConnectionNotifier::maybeApplyWhitelistFallback(quint64 session)
{
    if (!state().apiPort || session != m_session)
        co_return;
    if (state().currentLocation) {
        setFallback(std::nullopt);
        co_return;
    }
    if (!state().currentKey)
        co_return;
    const int apiPort = *state().apiPort;
    const QList<VlessStatic> &servers = state().currentKey->vlessStatics;
    auto reachable = [this](const VlessStatic &s) {
        const auto ping = m_pings.constFind(s.tag);
        return ping != m_pings.constEnd() && *ping < kUnreachablePing;
    };

    QList<VlessStatic> whitelist;
    for (const VlessStatic &s : servers)
        if (s.isWhitelistBypass())
            whitelist.push_back(s);
    if (whitelist.isEmpty()) {
        co_await clearWhitelistFallback(apiPort, session);
        co_return;
    }
    if (std::any_of(servers.cbegin(), servers.cend(),
                    [&](const VlessStatic &s) { return isOrdinary(s) && reachable(s); })) {
        co_await clearWhitelistFallback(apiPort, session);
        co_return;
    }
    if (std::none_of(servers.cbegin(), servers.cend(),
                     [this](const VlessStatic &s) { return m_pings.contains(s.tag); }))
        co_return; // nothing measured yet

    QList<VlessStatic> candidates;
    for (const VlessStatic &s : whitelist)
        if (reachable(s))
            candidates.push_back(s);
    if (candidates.isEmpty())
        co_return; // a fallback in force stays
    std::stable_sort(candidates.begin(), candidates.end(), [this](const VlessStatic &a, const VlessStatic &b) {
        return m_pings.value(a.tag) < m_pings.value(b.tag);
    });
    const VlessStatic &best = candidates.first();
    if (best.tag == m_fallbackTag)
        co_return;
    const VlessStatic chosen = best;
    QPointer<ConnectionNotifier> self(this);
    const bool forced = co_await overrideBalancer(apiPort, chosen.tag);
    // Only a forced balancer is remembered, so a refused override is tried again next cycle.
    if (!forced || !self || session != m_session)
        co_return;
    // The screens show this server as the one carrying the traffic.
    setFallback(chosen);
    AppLogger::info(text("Автолокация: все обычные серверы недоступны — переключаюсь на whitelist «") + chosen.title
                        + QStringLiteral("»"),
                    tag);
}

QCoro::Task<> ConnectionNotifier::clearWhitelistFallback(int apiPort, quint64 session)
{
    if (m_fallbackTag.isEmpty())
        co_return;
    QPointer<ConnectionNotifier> self(this);
    const bool released = co_await overrideBalancer(apiPort, QString());
    // A refused release keeps the tag, so the next cycle asks again instead of leaving xray pinned.
    if (!released || !self || session != m_session)
        co_return;
    setFallback(std::nullopt);
    AppLogger::info(text("Автолокация: обычные серверы снова доступны — возврат к leastPing"), tag);
}

QCoro::Task<bool> ConnectionNotifier::overrideBalancer(int apiPort, QString target)
{
    try {
        co_await m_xray->overrideTarget(apiPort, std::move(target));
        co_return true;
    } catch (...) {
        AppLogger::warning(
            QStringLiteral("Failed to override balancer (fallback): ") + errorText(std::current_exception()), tag);
        co_return false;
    }
}

// ---- the user's choice --------------------------------------------------------------------------

QCoro::Task<> ConnectionNotifier::applyManualChoice(quint64 session)
{
    // xray's balancer starts in automatic choice; a key with a manual choice is forced onto it, so that
    // the server the screen shows is the one that carries the traffic.
    if (!state().currentKey || !state().currentKey->currentVlessStatic || !state().apiPort) {
        m_manualChoicePending = false;
        co_return;
    }
    const QString target = runningTag(*state().currentKey->currentVlessStatic);
    if (target.isEmpty()) {
        m_manualChoicePending = false;
        setState(state().copyWith({.errorMessage = text(reconnectMessage)}));
        co_return;
    }
    QPointer<ConnectionNotifier> self(this);
    m_manualChoicePending = false; // a user's choice meanwhile takes over
    try {
        co_await m_xray->overrideTarget(*state().apiPort, target);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!self || session != m_session)
            co_return;
        AppLogger::warning(QStringLiteral("Failed to override balancer target: ") + errorText(error), tag);
        // Tried again next cycle; shown once per connection.
        m_manualChoicePending = state().currentLocation == state().currentKey->currentVlessStatic;
        if (!m_manualChoiceErrorShown) {
            m_manualChoiceErrorShown = true;
            setState(state().copyWith({.errorMessage = printed(error)}));
        }
    }
}

QCoro::Task<> ConnectionNotifier::changeLocation(VlessStatic server)
{
    QPointer<ConnectionNotifier> self(this);
    if (!state().currentKey)
        co_return;
    m_manualChoicePending = false;
    // The user's choice replaces a fallback in force at once (the override below releases it in xray).
    m_fallbackTag.clear();
    setState(state().copyWith({.currentLocation = server, .fallbackLocation = std::optional<VlessStatic>()}));

    if (!state().apiPort || state().status != VpnConnectionStatus::connected) {
        try {
            co_await m_service.changeLocation();
        } catch (...) {
            if (self)
                setState(state().copyWith({.errorMessage = printed(std::current_exception())}));
        }
        co_return;
    }

    const QString target = runningTag(server);
    if (target.isEmpty()) {
        // A server that a subscription refresh brought in is not in the running configuration; forcing
        // another one in its place would carry the traffic somewhere the user did not choose.
        setState(state().copyWith({.errorMessage = text(reconnectMessage)}));
        co_return;
    }
    try {
        co_await m_xray->overrideTarget(*state().apiPort, target);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!self)
            co_return;
        setState(state().copyWith({.errorMessage = printed(error)}));
        AppLogger::warning(QStringLiteral("Failed to override balancer target: ") + errorText(error), tag);
    }
    if (!self)
        co_return;
    try {
        co_await m_service.changeLocation();
    } catch (...) {
        AppLogger::warning(QStringLiteral("vpnService.changeLocation failed: ") + errorText(std::current_exception()),
                           tag);
    }
}

QCoro::Task<> ConnectionNotifier::resetLocationToAuto()
{
    QPointer<ConnectionNotifier> self(this);
    m_manualChoicePending = false;
    setState(state().copyWith({.currentLocation = std::optional<VlessStatic>()}));
    if (!state().apiPort || state().status != VpnConnectionStatus::connected)
        co_return;
    try {
        co_await m_xray->overrideTarget(*state().apiPort, QString());
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!self)
            co_return;
        AppLogger::warning(QStringLiteral("Failed to reset balancer override: ") + errorText(error), tag);
        // The screen shows "(auto)" while xray stays on the old server: say so, as a failed choice does.
        setState(state().copyWith({.errorMessage = printed(error)}));
    }
}
