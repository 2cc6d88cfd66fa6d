#include "presentation/providers/vpn/connection_provider.h"

#include "domain/entities/connection_rules.h"

#include "core/utils/logger.h"
#include "core/utils/xray_server_check.h"
#include "data/datasources/remote/http_client.h"
#include "platform/system_events.h"
#include "platform/vpn_service.h"
#include "presentation/providers/settings/settings_provider.h"
#include "presentation/providers/split_tunneling/split_tunneling_provider.h"
#include "presentation/providers/vpn/vpn_keys_provider.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QPointer>
#include <QScopeGuard>
#include <QUrl>

#include <algorithm>
#include <exception>

namespace {

const QString tag = QStringLiteral("Connection");

QString text(const char *utf8) { return QString::fromUtf8(utf8); }

// A failure of the service or of xray, as the state carries it.
ConnectionError failed(std::exception_ptr error) { return ConnectionError::failure(errorText(error)); }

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
    , m_clock(std::make_unique<TimerReconnectClock>())
{
    m_pingTimer.setInterval(m_timing.pingPeriod);
    QObject::connect(&m_pingTimer, &QTimer::timeout, this, [this] { updatePings(); });
    QObject::connect(&m_connectionCheckTimer, &QTimer::timeout, this, [this] { checkConnection(); });
    subscribeToVpnEvents();
    startConnectionCheck();
}

ConnectionNotifier::~ConnectionNotifier()
{
    m_clock->stop();
    stopTraffic();
}

void ConnectionNotifier::followSettings(SettingsNotifier &settings)
{
    m_settings = &settings;
    m_service.setKillSwitch(settings.state().killSwitch);
    QObject::connect(&settings, &StateNotifierBase::stateChanged, this,
                     [this] { m_service.setKillSwitch(m_settings->state().killSwitch); });
}

void ConnectionNotifier::watchSystem(SystemEvents &events)
{
    QObject::connect(&events, &SystemEvents::networkReachabilityChanged, this,
                     [this](bool online) { onNetworkReachability(online); });
    QObject::connect(&events, &SystemEvents::resumedFromSleep, this, [this] { onResumed(); });
}

void ConnectionNotifier::setReconnectClock(std::unique_ptr<ReconnectClock> clock)
{
    m_clock->stop();
    m_clock = std::move(clock);
}

bool ConnectionNotifier::autoReconnect() const { return !m_settings || m_settings->state().autoReconnect; }

// ---- connect and disconnect ---------------------------------------------------------------------

QCoro::Task<> ConnectionNotifier::connect(VpnKey key)
{
    const VpnConnectionStatus status = state().status;
    if (status == VpnConnectionStatus::connecting || status == VpnConnectionStatus::disconnecting) {
        // The home screen ignores taps now, but the tray, deep links and refreshes reach us too.
        AppLogger::warning(QStringLiteral("connect() ignored: ") + toString(status), tag);
        co_return;
    }

    std::optional<VlessStatic> location = startLocation(key);
    if (!location) {
        setState(state().copyWith({.error = ConnectionError{ConnectionError::Kind::noLocations}}));
        AppLogger::warning(QStringLiteral("connect() aborted: key ") + key.id + QStringLiteral(" has no vlessStatics"),
                           tag);
        co_return;
    }
    // xray refuses a whole configuration for one server it cannot build, so the configuration leaves such
    // servers out; with none left there is nothing to start.
    // The log names the first few; a subscription of thousands must not flood it.
    constexpr int namedRefusals = 20;
    bool anyUsable = false;
    int refused = 0;
    for (const VlessStatic &server : key.vlessStatics) {
        const auto refusal = XrayServerCheck::check(server);
        if (!refusal) {
            anyUsable = true;
        } else if (++refused <= namedRefusals) {
            AppLogger::warning(
                text("Сервер «%1» (%2) не войдёт в конфигурацию: %3").arg(server.title, server.tag, refusal->detail),
                tag);
        }
    }
    if (refused > namedRefusals)
        AppLogger::warning(text("Ещё %1 серверов не войдут в конфигурацию").arg(refused - namedRefusals), tag);
    if (!anyUsable) {
        setState(state().copyWith({.error = ConnectionError{ConnectionError::Kind::noUsableServers, {}}}));
        AppLogger::warning(
            QStringLiteral("connect() aborted: no server of key ") + key.id + QStringLiteral(" is usable"), tag);
        co_return;
    }
    // The user's own connect ends any reconnecting and starts counting afresh.
    cancelReconnect();
    m_reconnect.step = 0;
    m_reconnect.waited = {};
    ++m_choice;
    m_manualChoice = key.currentVlessStatic;
    auto starting = startConnection(std::move(key), std::move(location));
    co_await std::move(starting);
}

QCoro::Task<> ConnectionNotifier::startConnection(VpnKey key, std::optional<VlessStatic> location)
{
    QPointer<ConnectionNotifier> self(this);
    const quint64 operation = ++m_operation;
    m_stopRequested = false;
    // A connect replaces the session in force without a "DISCONNECTED": its work ends here.
    endSession();

    bool permitted = false;
    try {
        permitted = co_await m_service.checkVpnPermission();
    } catch (...) {
        if (self && operation == m_operation)
            setState(state().copyWith(
                {.status = VpnConnectionStatus::disconnected, .error = failed(std::current_exception())}));
        co_return;
    }
    if (!self || operation != m_operation)
        co_return;
    if (!permitted) {
        setState(state().copyWith({.status = VpnConnectionStatus::disconnected,
                                   .error = ConnectionError{ConnectionError::Kind::noPermission}}));
        co_return;
    }

    const int attempt = m_reconnect.active ? m_reconnect.step : 0;
    setState(state().copyWith({.status = VpnConnectionStatus::connecting,
                               .currentKey = key,
                               .currentLocation = location,
                               .error = std::optional<ConnectionError>(),
                               .notResponding = false,
                               .drop = attempt > 0 ? state().drop : VpnConnectionDrop::none,
                               .speedDown = 0,
                               .speedUp = 0}));
    AppLogger::info(QStringLiteral("Подключение: ключ ") + key.id + text(", локация «")
                        + (location ? location->title : QString()) + QStringLiteral("»")
                        + (attempt > 0 ? text(" (переподключение, попытка %1)").arg(attempt) : QString()),
                    tag);
    m_connectStarted.start();

    // The split tunnelling choice is read from storage when its holder is created; a connection made
    // before that finished would go out without it.
    co_await m_splitTunneling.loaded();
    if (!self || operation != m_operation)
        co_return;
    try {
        m_splitTunnelingInForce = buildSplitTunnelingConfig();
        co_await m_service.connect(ConnectMode::vpn, std::move(key), m_splitTunnelingInForce);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // A connect or disconnect accepted since then owns the state.
        if (!self || operation != m_operation)
            co_return;
        AppLogger::warning(text("Не удалось подключиться: ") + errorText(error), tag);
        endSession();
        if (m_reconnect.active) {
            // The reason stays in the log; the screen shows the next attempt.
            setState(state().copyWith({.status = VpnConnectionStatus::disconnected}));
            scheduleReconnect();
        } else {
            setState(state().copyWith({.status = VpnConnectionStatus::disconnected, .error = failed(error)}));
        }
    }
}

void ConnectionNotifier::endSession()
{
    ++m_session;
    m_pingTimer.stop();
    m_fallbackTag.clear();
    m_manualChoicePending = false;
    m_failedChecks = 0;
    stopTraffic();
}

QCoro::Task<> ConnectionNotifier::disconnect() { return disconnectFor(QStringLiteral("пользователь")); }

QCoro::Task<> ConnectionNotifier::disconnectFor(QString who)
{
    QPointer<ConnectionNotifier> self(this);
    cancelReconnect();
    AppLogger::info(text("Отключение: ") + who, tag);
    const quint64 operation = ++m_operation;
    m_stopRequested = true;
    endSession();
    setState(state().copyWith({.status = VpnConnectionStatus::disconnecting}));
    try {
        co_await m_service.disconnect();
    } catch (...) {
        if (self && operation == m_operation)
            setState(state().copyWith(
                {.status = VpnConnectionStatus::disconnected, .error = failed(std::current_exception())}));
        co_return;
    }
    // A connect accepted while the programs were stopping has the state now.
    if (self && operation == m_operation)
        setState(VpnConnectionState{});
}

void ConnectionNotifier::clearError()
{
    if (state().error)
        setState(state().copyWith({.error = std::optional<ConnectionError>()}));
}

void ConnectionNotifier::dispose()
{
    m_connectionCheckTimer.stop();
    m_pingTimer.stop();
    m_clock->stop();
    stopTraffic();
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
    const QString status = event.value(VpnService::kStatus).toString();
    if (m_stopRequested && (status == VpnService::kConnected || status == VpnService::kConnecting)) {
        // An attempt the user's stop overtook came up (or went on) before the stop's turn: the stop
        // takes it down next, and the screen never shows it.
        AppLogger::info(text("Событие ") + status + text(" после отключения пропущено"), tag);
        return;
    }
    if (status == VpnService::kConnected) {
        endSession();
        std::optional<int> apiPort;
        bool ok = false;
        const int port = event.value(VpnService::kApiPort).toInt(&ok);
        if (ok)
            apiPort = port;
        std::optional<int> clashApiPort;
        const int clashPort = event.value(VpnService::kClashApiPort).toInt(&ok);
        if (ok)
            clashApiPort = clashPort;
        const bool restored = m_reconnect.active;
        const bool tell = restored && m_reconnect.notify;
        const int attempt = m_reconnect.step;
        // Back-off steps are counted on until a check shows the connection carries traffic.
        m_reconnect.active = false;
        m_clock->stop();
        setState(state().copyWith({.status = VpnConnectionStatus::connected,
                                   .apiPort = apiPort,
                                   .connectedAt = QDateTime::currentDateTime(),
                                   .reconnectAttempt = 0,
                                   .notResponding = false,
                                   .drop = VpnConnectionDrop::none,
                                   .speedDown = -1,
                                   .speedUp = -1}));
        AppLogger::info(text("Подключено за %1 мс").arg(m_connectStarted.isValid() ? m_connectStarted.elapsed() : 0)
                            + (restored ? text(" (восстановлено, попытка %1)").arg(attempt) : QString()),
                        tag);
        // The manual choice is forced by the first cycle that reaches xray's API (the API may not answer
        // yet at this moment).
        m_manualChoicePending = m_manualChoice.has_value();
        m_manualChoiceErrorShown = false;
        startPingUpdates();
        startTraffic(clashApiPort, event.value(VpnService::kClashSecret).toString());
        if (tell)
            Q_EMIT notice(Notice::restored);
    } else if (status == VpnService::kDisconnected) {
        const bool wasUp = state().status == VpnConnectionStatus::connected;
        endSession();
        setState(state().copyWith({.status = VpnConnectionStatus::disconnected,
                                   .apiPort = std::optional<int>(),
                                   .connectedAt = std::optional<QDateTime>(),
                                   .fallbackLocation = std::optional<VlessStatic>(),
                                   .speedDown = 0,
                                   .speedUp = 0}));
        stopPingUpdates();
        // A program that ended by itself; a stop the user asked for carries no error.
        const QString error = event.value(VpnService::kError).toString();
        if (!error.isEmpty() && wasUp) {
            AppLogger::warning(text("Соединение прервано: ") + error, tag);
            const bool singBox = error.startsWith(QLatin1String("sing-box"));
            onDrop(singBox ? VpnConnectionDrop::adapterLost : VpnConnectionDrop::programExited,
                   event.value(VpnService::kAdapterKept).toBool());
        }
    } else if (status == VpnService::kConnecting) {
        setState(state().copyWith({.status = VpnConnectionStatus::connecting}));
    } else if (status == VpnService::kDisconnecting) {
        setState(state().copyWith({.status = VpnConnectionStatus::disconnecting}));
    }
}

// ---- reconnecting -------------------------------------------------------------------------------

void ConnectionNotifier::onDrop(VpnConnectionDrop cause, bool adapterKept)
{
    setState(state().copyWith({.drop = cause}));
    if (autoReconnect()) {
        beginReconnect(cause, adapterKept);
    } else {
        AppLogger::info(text("Автоматическое переподключение выключено"), tag);
        if (adapterKept) {
            // Nothing will bring xray back: the adapter goes too.
            AppLogger::info(text("Отключение: автоматическое переподключение выключено, адаптер снят"), tag);
            m_service.disconnect();
        }
    }
    // Told once the state says whether a reconnect follows.
    Q_EMIT notice(Notice::dropped);
}

void ConnectionNotifier::beginReconnect(VpnConnectionDrop cause, bool adapterKept)
{
    if (m_reconnect.active || !state().currentKey)
        return;
    m_reconnect.active = true;
    m_reconnect.adapterKept = adapterKept;
    m_reconnect.notify = cause == VpnConnectionDrop::programExited || cause == VpnConnectionDrop::adapterLost
                         || cause == VpnConnectionDrop::notResponding;
    scheduleReconnect();
}

void ConnectionNotifier::scheduleReconnect()
{
    const std::chrono::milliseconds delay = kBackoff[std::min<size_t>(m_reconnect.step, kBackoff.size() - 1)];
    if (m_reconnect.waited + delay > kReconnectLimit) {
        giveUp();
        return;
    }
    m_reconnect.waited += delay;
    ++m_reconnect.step;
    setState(state().copyWith({.reconnectAttempt = m_reconnect.step}));
    AppLogger::info(text("Переподключение: попытка %1 через %2 с")
                        .arg(m_reconnect.step)
                        .arg(std::chrono::duration_cast<std::chrono::seconds>(delay).count()),
                    tag);
    m_clock->start(delay, [self = QPointer<ConnectionNotifier>(this)] {
        if (self)
            self->reconnectNow();
    });
}

QCoro::Task<> ConnectionNotifier::reconnectNow()
{
    if (!m_reconnect.active)
        co_return;
    if (!state().currentKey) {
        cancelReconnect();
        co_return;
    }
    if (m_reconnect.adapterKept && m_service.adapterHeld()) {
        // Under the adapter the kill switch kept, for as long as sing-box holds it: traffic meets a
        // refused proxy through every wait, never the open network.
        QPointer<ConnectionNotifier> self(this);
        const quint64 operation = ++m_operation;
        m_stopRequested = false;
        endSession();
        setState(state().copyWith({.status = VpnConnectionStatus::connecting}));
        AppLogger::info(text("Перезапуск xray (попытка %1)").arg(m_reconnect.step), tag);
        m_connectStarted.start();
        try {
            co_await m_service.restartXray();
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            if (!self || operation != m_operation || !m_reconnect.active)
                co_return;
            AppLogger::warning(text("Не удалось подключиться: ") + errorText(error), tag);
            setState(state().copyWith({.status = VpnConnectionStatus::disconnected}));
            scheduleReconnect();
        }
        co_return;
    }
    // sing-box ended too (or there was no kept adapter): the whole connection starts anew.
    m_reconnect.adapterKept = false;
    const VpnKey key = *state().currentKey;
    const std::optional<VlessStatic> location = state().currentLocation;
    auto starting = startConnection(key, location);
    co_await std::move(starting);
}

void ConnectionNotifier::giveUp()
{
    const int attempts = m_reconnect.step;
    const bool releaseAdapter = m_settings && m_settings->state().killSwitch;
    m_reconnect = Reconnect{};
    m_clock->stop();
    setState(state().copyWith({.reconnectAttempt = 0, .drop = VpnConnectionDrop::gaveUp}));
    AppLogger::warning(text("Переподключение прекращено после %1 попыток").arg(attempts), tag);
    Q_EMIT notice(Notice::gaveUp);
    // The kill switch holds traffic only while reconnecting.
    if (releaseAdapter) {
        AppLogger::info(text("Отключение: переподключение прекращено, адаптер снят"), tag);
        m_service.disconnect();
    }
}

void ConnectionNotifier::cancelReconnect()
{
    m_clock->stop();
    const bool wasActive = m_reconnect.active;
    m_reconnect.active = false;
    m_reconnect.adapterKept = false;
    if (wasActive)
        AppLogger::info(text("Переподключение остановлено"), tag);
    if (state().reconnectAttempt != 0)
        setState(state().copyWith({.reconnectAttempt = 0}));
}

void ConnectionNotifier::onNetworkReachability(bool online)
{
    const bool inUse = state().status == VpnConnectionStatus::connected || m_reconnect.active;
    if (!online) {
        if (inUse && !m_networkLost)
            AppLogger::info(text("Сеть недоступна"), tag);
        m_networkLost = m_networkLost || inUse;
        return;
    }
    if (!std::exchange(m_networkLost, false))
        return;
    AppLogger::info(text("Сеть снова доступна"), tag);
    if (state().status == VpnConnectionStatus::connected && autoReconnect())
        beginReconnect(VpnConnectionDrop::networkChanged, false);
}

void ConnectionNotifier::onResumed()
{
    AppLogger::info(text("Выход из сна"), tag);
    if (state().status == VpnConnectionStatus::connected && autoReconnect())
        beginReconnect(VpnConnectionDrop::wokeFromSleep, false);
}

// ---- speed ----------------------------------------------------------------------------------------

void ConnectionNotifier::startTraffic(std::optional<int> clashApiPort, const QString &clashSecret)
{
    stopTraffic();
    if (!clashApiPort)
        return;
    // Unknown ("—") until sing-box's API answers, which may take a while after it started.
    m_speed = std::make_unique<ClashSpeedMeter>(*clashApiPort, clashSecret, m_timing.speed);
    QObject::connect(m_speed.get(), &ClashSpeedMeter::measured, this, [this](qint64 down, qint64 up) {
        if (down != state().speedDown || up != state().speedUp)
            setState(state().copyWith({.speedDown = down, .speedUp = up}));
    });
}

void ConnectionNotifier::stopTraffic()
{
    // Deleted later: the meter may be inside one of its own signals.
    if (ClashSpeedMeter *meter = m_speed.release()) {
        QObject::disconnect(meter, nullptr, this, nullptr);
        meter->deleteLater();
    }
}

// ---- connectivity check -------------------------------------------------------------------------

void ConnectionNotifier::startConnectionCheck() { m_connectionCheckTimer.start(m_timing.connectionCheckPeriod); }

QCoro::Task<> ConnectionNotifier::checkConnection()
{
    QPointer<ConnectionNotifier> self(this);
    if (state().status != VpnConnectionStatus::connected) {
        m_failedChecks = 0;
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
    // An answer for a connection that has ended, been replaced or is being stopped says nothing about the
    // current one.
    if (!self || session != m_session || state().status != VpnConnectionStatus::connected)
        co_return;
    if (alive) {
        m_failedChecks = 0;
        // It answers again before the reconnect that its silence started: nothing to bring back.
        if (m_reconnect.active && state().drop == VpnConnectionDrop::notResponding) {
            cancelReconnect();
            setState(state().copyWith({.drop = VpnConnectionDrop::none}));
        }
        // Carrying traffic: the next drop starts the back-off from its first step.
        if (!m_reconnect.active) {
            m_reconnect.step = 0;
            m_reconnect.waited = {};
        }
        if (!state().isAlive || state().notResponding)
            setState(state().copyWith({.isAlive = true, .notResponding = false}));
    } else {
        ++m_failedChecks;
        if (state().isAlive)
            setState(state().copyWith({.isAlive = false}));
        if (m_failedChecks >= kFailedChecksLimit && !state().notResponding) {
            AppLogger::warning(text("Соединение не отвечает: %1 проверки подряд без ответа").arg(m_failedChecks), tag);
            setState(state().copyWith({.notResponding = true, .drop = VpnConnectionDrop::notResponding}));
            // The next attempt's start ends the hung programs before new ones run.
            if (autoReconnect())
                beginReconnect(VpnConnectionDrop::notResponding, false);
            Q_EMIT notice(Notice::dropped);
        }
    }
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
        // A failure of a session that has ended is no news.
        if (self && session == m_session)
            AppLogger::warning(
                QStringLiteral("Failed to fetch observatory delays: ") + errorText(std::current_exception()), tag);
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
    // A choice of the user's made before this override's turn wins: it is then not sent at all.
    const quint64 choice = m_choice;
    auto wanted = [self, session, choice] { return self && self->m_session == session && self->m_choice == choice; };
    auto forcing = overrideBalancer(apiPort, chosen.tag, wanted);
    const bool forced = co_await std::move(forcing);
    // Only a forced balancer is remembered, so a refused override is tried again next cycle.
    if (!forced || !wanted())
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
    const quint64 choice = m_choice;
    auto wanted = [self, session, choice] { return self && self->m_session == session && self->m_choice == choice; };
    auto releasing = overrideBalancer(apiPort, QString(), wanted);
    const bool released = co_await std::move(releasing);
    // A refused release keeps the tag, so the next cycle asks again instead of leaving xray pinned.
    if (!released || !wanted())
        co_return;
    setFallback(std::nullopt);
    AppLogger::info(text("Автолокация: обычные серверы снова доступны — возврат к leastPing"), tag);
}

QCoro::Task<bool> ConnectionNotifier::overrideBalancer(int apiPort, QString target, std::function<bool()> wanted)
{
    try {
        auto sending = sendOverride(apiPort, std::move(target), std::move(wanted));
        const bool sent = co_await std::move(sending);
        co_return sent;
    } catch (...) {
        AppLogger::warning(
            QStringLiteral("Failed to override balancer (fallback): ") + errorText(std::current_exception()), tag);
        co_return false;
    }
}

QCoro::Task<bool> ConnectionNotifier::sendOverride(int apiPort, QString target, std::function<bool()> wanted)
{
    QPointer<ConnectionNotifier> self(this);
    // Calls reach xray in the order they were made, so the last choice is the one xray keeps.
    auto turn = co_await m_overrides.enter();
    if (!self || !wanted())
        co_return false;
    auto sent = m_xray->overrideTarget(apiPort, std::move(target));
    co_await std::move(sent);
    co_return true;
}

// ---- the user's choice --------------------------------------------------------------------------

QCoro::Task<> ConnectionNotifier::applyManualChoice(quint64 session)
{
    // xray's balancer starts in automatic choice; a manual choice is forced, so that the server the
    // screen shows is the one that carries the traffic. The choice is the one current now, which may
    // have been made while connecting.
    m_manualChoicePending = false;
    if (!m_manualChoice || !state().apiPort || !state().currentKey)
        co_return;
    const VlessStatic choice = *m_manualChoice;
    const QString target = runningTag(choice);
    if (target.isEmpty()) {
        setState(state().copyWith({.error = ConnectionError{ConnectionError::Kind::serverNotRunning}}));
        co_return;
    }
    QPointer<ConnectionNotifier> self(this);
    const quint64 generation = m_choice;
    auto wanted = [self, session, generation] {
        return self && self->m_session == session && self->m_choice == generation;
    };
    try {
        auto sending = sendOverride(*state().apiPort, target, wanted);
        if (co_await std::move(sending) && state().currentLocation != choice)
            setState(state().copyWith({.currentLocation = choice}));
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!wanted())
            co_return;
        AppLogger::warning(QStringLiteral("Failed to override balancer target: ") + errorText(error), tag);
        // Tried again next cycle; shown once per connection.
        m_manualChoicePending = true;
        if (!m_manualChoiceErrorShown) {
            m_manualChoiceErrorShown = true;
            setState(state().copyWith({.error = failed(error)}));
        }
    }
}

QCoro::Task<> ConnectionNotifier::changeLocation(VlessStatic server)
{
    QPointer<ConnectionNotifier> self(this);
    if (!state().currentKey)
        co_return;
    m_manualChoicePending = false;
    const quint64 choice = ++m_choice;
    m_manualChoice = server;
    AppLogger::info(text("Смена локации: «") + server.title + QStringLiteral("»"), tag);

    if (!state().apiPort || state().status != VpnConnectionStatus::connected) {
        // Recorded now, forced once connected.
        m_fallbackTag.clear();
        setState(state().copyWith({.currentLocation = server, .fallbackLocation = std::optional<VlessStatic>()}));
        try {
            co_await m_service.changeLocation();
        } catch (...) {
            if (self)
                setState(state().copyWith({.error = failed(std::current_exception())}));
        }
        co_return;
    }

    const QString target = runningTag(server);
    if (target.isEmpty()) {
        // A server that a subscription refresh brought in is not in the running configuration; forcing
        // another one in its place would carry the traffic somewhere the user did not choose.
        setState(state().copyWith({.error = ConnectionError{ConnectionError::Kind::serverNotRunning}}));
        co_return;
    }
    const quint64 session = m_session;
    try {
        auto sending =
            sendOverride(*state().apiPort, target, [self, session] { return self && self->m_session == session; });
        const bool taken = co_await std::move(sending);
        // The bar names the server only once xray carries the traffic there (and no newer pick came).
        if (taken && self && choice == m_choice) {
            m_fallbackTag.clear();
            setState(state().copyWith({.currentLocation = server, .fallbackLocation = std::optional<VlessStatic>()}));
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!self)
            co_return;
        setState(state().copyWith({.error = failed(error)}));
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
    ++m_choice;
    m_manualChoice.reset();
    AppLogger::info(text("Смена локации: автоматический выбор"), tag);
    setState(state().copyWith({.currentLocation = std::optional<VlessStatic>()}));
    if (!state().apiPort || state().status != VpnConnectionStatus::connected)
        co_return;
    const quint64 session = m_session;
    try {
        auto sending =
            sendOverride(*state().apiPort, QString(), [self, session] { return self && self->m_session == session; });
        co_await std::move(sending);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!self)
            co_return;
        AppLogger::warning(QStringLiteral("Failed to reset balancer override: ") + errorText(error), tag);
        // The screen shows "(auto)" while xray stays on the old server: say so, as a failed choice does.
        setState(state().copyWith({.error = failed(error)}));
    }
}
