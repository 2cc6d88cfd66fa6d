/*
 * Turns the states of the keys and connection holders into the values the home screen binds to,
 * and its taps into connection commands, navigation and dialogs. A change of either holder leads
 * to follow(), which rebuilds the display from both states and calls present(); that makes texts
 * and colours from the display and signals only when the result differs. The clock's tick, a
 * version change and a language change enter at present() directly, since they leave the display
 * as it is. The connect button reads the holders instead, as the display may lag behind them.
 */
#include "home_view_model.h"

#include "app_dialogs.h"
#include "core/config/app_config.h"
#include "core/router/routes.h"
#include "core/utils/display_text.h"
#include "core/utils/logger.h"
#include "domain/entities/connection_rules.h"
#include "key_actions.h"
#include "presentation/providers/version/app_version_status.h"
#include "presentation/providers/vpn/connection_provider.h"
#include "presentation/providers/vpn/vpn_keys_provider.h"
#include "router_bridge.h"

#include <QFile>

#include <algorithm>

// ---- what is shown -------------------------------------------------------------------------------

HomeDisplay HomeDisplay::derive(const VpnKeysState &keys, const VpnConnectionState &connection)
{
    HomeDisplay d;
    d.status = connection.status;
    d.reconnectAttempt = connection.reconnectAttempt;
    d.notResponding = connection.notResponding;
    d.drop = connection.drop;
    d.connectedAt = connection.connectedAt;
    d.speedDown = connection.speedDown;
    d.speedUp = connection.speedUp;
    d.key = keyOfConnection(keys.keys, connection);
    if (!d.key)
        d.key = keys.defaultKey();
    // Without a key the session values above are still returned, but both servers stay empty: the
    // address is then empty, the mask a dash and the bar's picture the disabled world.
    if (!d.key)
        return d;

    // Waiting between reconnect attempts counts as running: the bar names the location being brought back.
    const bool running = connection.status != VpnConnectionStatus::disconnected || connection.reconnectAttempt > 0;
    d.trafficServer = serverInUse(*d.key, connection);
    // Disconnected, the bar names only a manual choice; the automatic one is not known yet.
    if (d.key->currentVlessStatic || running)
        d.barServer = d.trafficServer;
    // With no fixed server on the key, a running connection's server was chosen automatically, and
    // the bar says so. Waiting for attempt 2 with the status disconnected still counts as running,
    // so the mark stays between attempts.
    d.showAuto = running && !d.key->currentVlessStatic;
    return d;
}

QString HomeDisplay::serverAddress() const
{
    // derive() fills trafficServer whatever the status, so the status test is what keeps the
    // address off the screen before the connection is up.
    if (status != VpnConnectionStatus::connected || !trafficServer)
        return {};
    return trafficServer->address + QLatin1Char(':') + QString::number(trafficServer->port);
}

QString HomeDisplay::maskText() const
{
    const QString none = QStringLiteral("—");
    if (status != VpnConnectionStatus::connected || !key)
        return none;
    // The key's own override wins over the server's name; an empty string in either place counts
    // as not set.
    if (!key->overrideSni.isEmpty())
        return key->overrideSni;
    if (trafficServer && trafficServer->sni && !trafficServer->sni->isEmpty())
        return *trafficServer->sni;
    return none;
}

QString HomeDisplay::barFlag() const
{
    if (!barServer)
        return QStringLiteral("assets/world_disabled.png");
    const QString fallback = QStringLiteral("assets/country_map.png");
    const std::optional<VlessLocation> location = barServer->location();
    if (!location)
        return fallback;
    // A flag missing from the pictures falls back to the map as well.
    const QString flag = location->circleFlagPath();
    // The ":/" prefix makes QFile look in the Qt resources. It is left out of the returned path,
    // so that a flag has the same form as the two fixed pictures.
    return QFile::exists(QStringLiteral(":/") + flag) ? flag : fallback;
}

// ---- the view model ------------------------------------------------------------------------------

HomeViewModel::HomeViewModel(QObject *parent)
    : ViewModel(parent)
{
    // Only the period is set here; present() starts and stops the clock.
    m_clock.setInterval(1000);
    connect(&m_clock, &QTimer::timeout, this, &HomeViewModel::present);
    // Gives the screen its disconnected look before any holder is set, instead of empty texts.
    present();
}

QString HomeViewModel::formatDuration(qint64 seconds)
{
    // A system clock set back can make the span negative, which is shown as zero. Hours are
    // neither padded nor wrapped into days: 90061 s gives "25:01:01".
    seconds = std::max<qint64>(seconds, 0);
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString HomeViewModel::formatSpeed(qint64 bytesPerSecond)
{
    // Not known yet: the capture program's API has not answered.
    if (bytesPerSecond < 0)
        return QStringLiteral("—");
    const double b = double(std::max<qint64>(bytesPerSecond, 0));
    // Units step by 1000, not 1024, and only megabytes keep a decimal: 12400 gives "12 KB/s" and
    // 1500000 gives "1.5 MB/s".
    if (b < 1000)
        return tr("%1 B/s").arg(qint64(b));
    if (b < 1000 * 1000)
        return tr("%1 KB/s").arg(qRound(b / 1000));
    return tr("%1 MB/s").arg(b / 1e6, 0, 'f', 1);
}

HomeViewModel::~HomeViewModel() = default;

// The remembered error belongs to the old holder. Kept across the change, it would make an equal
// error of the new holder look already shown.
void HomeViewModel::setConnection(ConnectionNotifier *connection)
{
    if (connection != m_connection)
        // An error already in the state when the screen appears has not been shown yet.
        m_lastError.reset();
    setHolder(m_connection, connection, &HomeViewModel::onConnectionChanged);
}

void HomeViewModel::setVersion(QObject *version)
{
    if (m_version == version)
        return;
    if (m_version)
        disconnect(m_version, nullptr, this, nullptr);
    m_version = version;
    // The property is a plain QObject, so the change signal is reached by a cast. An object that
    // is not a StateNotifierBase is still accepted, but its later changes show only when something
    // else runs present(). Null is accepted too and hides the update button.
    if (auto *changes = qobject_cast<StateNotifierBase *>(m_version.data()))
        connect(changes, &StateNotifierBase::stateChanged, this, &HomeViewModel::present);
    Q_EMIT holdersChanged();
    present();
}

void HomeViewModel::setStorePageUrl(const QString &url)
{
    if (m_storePageUrl == url)
        return;
    m_storePageUrl = url;
    Q_EMIT holdersChanged();
}

void HomeViewModel::follow()
{
    // A missing holder counts as a default state, so the keys and the connection may be set in
    // either order.
    m_display = HomeDisplay::derive(m_keys ? m_keys->state() : VpnKeysState{},
                                    m_connection ? m_connection->state() : VpnConnectionState{});
    present();
}

void HomeViewModel::onConnectionChanged()
{
    follow();
    if (!m_connection)
        return;
    // Taken by value, because its text is still needed after clearError().
    const std::optional<ConnectionError> error = m_connection->state().error;
    const bool isNew = error && error != m_lastError;
    // Written before clearError(): if that call notifies at once, the nested run empties the
    // remembered error, and a write after it would bring the old one back and hide a repetition. A
    // state without an error empties it as well.
    m_lastError = error;
    if (!isNew)
        return;
    // Forgetting it first lets the same failure, when it happens again, be shown again.
    m_connection->clearError();
    showError(error->text());
}

// The caller drops the task, so the message is taken by value and lives in the coroutine. Nothing
// here touches the view model after the wait, which is why no guard is needed.
QCoro::Task<> HomeViewModel::showError(QString message)
{
    if (m_dialogs)
        co_await m_dialogs->showAppErrorDialog(std::move(message));
}

// ---- what the screen shows ----------------------------------------------------------------------

void HomeViewModel::present()
{
    const VpnConnectionStatus status = m_display.status;
    // Built from defaults on each run, so the drop reason, time and speed of an earlier state
    // cannot linger: they stay empty unless a branch below fills them.
    HomeScreenState next;
    next.connected = status == VpnConnectionStatus::connected;
    next.busy = status == VpnConnectionStatus::connecting || status == VpnConnectionStatus::disconnecting;
    next.buttonColor = QColor(QLatin1String(next.connected ? connectedColor : idleColor));
    switch (status) {
    case VpnConnectionStatus::connected:
        next.statusText = m_display.notResponding ? tr("not responding") : tr("connected");
        next.lampColor = m_display.notResponding ? QColor(0xFF, 0xBB, 0x00) : QColor(0x2F, 0xFF, 0x82);
        break;
    case VpnConnectionStatus::connecting:
        next.statusText = tr("connecting...");
        next.lampColor = QColor(0xFF, 0xBB, 0x00);
        break;
    case VpnConnectionStatus::disconnecting:
    case VpnConnectionStatus::disconnected:
        next.statusText = tr("disconnected");
        next.lampColor = QColor(0xFF, 0x00, 0x00);
        break;
    }
    // Reconnecting by itself, whether waiting or starting the attempt: the button stops it.
    if (m_display.reconnectAttempt > 0 && status != VpnConnectionStatus::connected) {
        // Replaces what the switch chose: with attempt 3 and the status connecting,
        // "connecting..." becomes "Reconnecting… (attempt 3)", and busy is taken back so that the
        // button accepts the tap.
        next.statusText = tr("Reconnecting… (attempt %1)").arg(m_display.reconnectAttempt);
        next.lampColor = QColor(0xFF, 0xBB, 0x00);
        next.busy = false;
    }
    // Down without the user's stop and nothing bringing it back: say why, until the next connect.
    if (status == VpnConnectionStatus::disconnected && m_display.reconnectAttempt == 0)
        next.dropReason = dropReasonText(m_display.drop);
    // While lit, the text takes the lamp's colour. Disconnected or disconnecting with no attempt
    // under way, it gets a paler red than the lamp.
    const bool lit = status == VpnConnectionStatus::connected || status == VpnConnectionStatus::connecting
                     || m_display.reconnectAttempt > 0;
    next.statusTextColor = lit ? next.lampColor : QColor(0xFF, 0x89, 0x89);
    if (next.connected && m_display.connectedAt)
        next.connectedTime = formatDuration(m_display.connectedAt->secsTo(QDateTime::currentDateTime()));
    if (next.connected)
        next.speedText = tr("down %1  up %2").arg(formatSpeed(m_display.speedDown), formatSpeed(m_display.speedUp));
    // The clock runs only while there is a time to show.
    if (next.connected && m_display.connectedAt) {
        // This method also runs on other changes, and restarting an active timer would put off its
        // next tick by a full second each time.
        if (!m_clock.isActive())
            m_clock.start();
    } else {
        m_clock.stop();
    }
    next.serverAddress = m_display.serverAddress();
    next.maskLabel = tr("Masked") + QStringLiteral(": ");
    next.maskText = m_display.maskText();
    next.barFlag = m_display.barFlag();
    if (const std::optional<VlessStatic> &bar = m_display.barServer) {
        next.barTags = DisplayText::plain(bar->tags().join(QLatin1Char(' ')));
        next.barTitle = bar->displayTitle();
    }
    next.showAuto = m_display.showAuto;
    next.autoText = tr("(auto)");
    auto *version = dynamic_cast<AppVersionStatus *>(m_version.data());
    next.showUpdate = version && version->hasOptionalUpdate();
    // Notifications that change nothing visible end here and spare the QML bindings an update. The
    // time connected is part of the comparison, so a passed second still gets through.
    if (next == m_state)
        return;
    m_state = std::move(next);
    Q_EMIT stateChanged();
}

QString HomeViewModel::dropReasonText(VpnConnectionDrop drop)
{
    // There is no default case, so a compiler can warn about a reason added without a text; the
    // return at the end covers a value outside the enumeration.
    switch (drop) {
    case VpnConnectionDrop::none:
        return {};
    case VpnConnectionDrop::programExited:
        return tr("Disconnected: the connection program stopped.");
    case VpnConnectionDrop::adapterLost:
        return tr("Disconnected: the VPN adapter was lost.");
    case VpnConnectionDrop::notResponding:
        return tr("Disconnected: the connection stopped responding.");
    case VpnConnectionDrop::networkChanged:
        return tr("Disconnected: the network changed.");
    case VpnConnectionDrop::wokeFromSleep:
        return tr("Disconnected after sleep.");
    case VpnConnectionDrop::gaveUp:
        return tr("Could not reconnect within ten minutes.");
    }
    return {};
}

// ---- taps ----------------------------------------------------------------------------------------

void HomeViewModel::tapConnect()
{
    if (!m_connection || !m_keys)
        return;
    // The holder's state, not the last one shown: a tap may come before the screen caught up.
    const VpnConnectionStatus status = m_connection->state().status;
    // A reconnect under way (waiting or starting) ends with the user's tap.
    if (m_connection->state().reconnectAttempt > 0 && status != VpnConnectionStatus::connected) {
        // Has to come before the connecting check below: an attempt already started has that
        // status, and the tap would be ignored.
        m_connection->disconnectFor(QStringLiteral("пользователь остановил переподключение"));
        return;
    }
    if (status == VpnConnectionStatus::connecting || status == VpnConnectionStatus::disconnecting)
        return;
    if (status == VpnConnectionStatus::connected) {
        m_connection->disconnect();
        return;
    }
    if (const std::optional<VpnKey> key = m_keys->state().defaultKey())
        m_connection->connect(*key);
}

void HomeViewModel::tapLocationBar()
{
    if (m_connection && m_connection->state().status == VpnConnectionStatus::connected) {
        if (m_router)
            m_router->push(AppRoutes::locations());
        return;
    }
    if (!m_dialogs)
        return;
    PixelAlertRequest request;
    request.title = tr("Locations");
    request.message = tr("To view the locations, click \"Connect\"");
    request.actions = {PixelAlertAction{QStringLiteral("OK"), [](const DialogCloser &close) { close.close(); }}};
    request.barrierDismissible = true;
    request.showIcon = false;
    m_dialogs->service().showPixelAlert(std::move(request));
}

void HomeViewModel::tapMask()
{
    // The dialog gets the very text the line shows, including the dash when there is no mask.
    if (m_dialogs && m_state.connected)
        m_dialogs->service().showObfuscationDialog(m_state.maskText);
}

void HomeViewModel::tapUpdate()
{
    auto *status = dynamic_cast<AppVersionStatus *>(m_version.data());
    if (!m_dialogs || !status)
        return;
    const bool store = AppConfig::isPlayMarket();
    // A missing download address is passed as an empty string, and the store page goes along only
    // for a store install.
    m_dialogs->showNewVersionDialog(status->downloadUrl().value_or(QString()), store,
                                    store ? m_storePageUrl : QString());
}

void HomeViewModel::setRefreshing(bool refreshing)
{
    if (m_refreshing == refreshing)
        return;
    m_refreshing = refreshing;
    Q_EMIT refreshingChanged();
}

void HomeViewModel::tapRefresh()
{
    if (m_refreshing || !m_display.key)
        return;
    // QCoro runs the coroutine at once up to its first wait, so the refreshing flag is already up
    // when a second tap arrives. The key is passed as a copy, because follow() may replace the
    // display meanwhile.
    doRefresh(*m_display.key);
}

QCoro::Task<> HomeViewModel::doRefresh(VpnKey key)
{
    QPointer<HomeViewModel> self(this);
    if (!m_keyActions)
        co_return;
    // Raised only after the check above, as that early return would leave the spinner on.
    setRefreshing(true);
    try {
        QCoro::Task<> refreshing = m_keyActions->refreshWithFeedback(this, std::move(key));
        co_await refreshing;
    } catch (const std::exception &e) {
        // tapRefresh() drops the task, so no caller could handle the failure. Going on from here
        // lowers the flag, which would otherwise block further refreshes.
        AppLogger::error(QStringLiteral("Не удалось обновить ключ"), QStringLiteral("Keys"),
                         QString::fromUtf8(e.what()));
    }
    // The screen may have been closed during the wait.
    if (self)
        self->setRefreshing(false);
}
