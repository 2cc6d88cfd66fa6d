#pragma once

#include "core/utils/state_notifier.h"
#include "domain/entities/split_tunneling_config.h"
#include "domain/entities/vpn_connection_state.h"
#include "platform/xray_api_access.h"
#include "presentation/providers/vpn/connection_control.h"

#include <QHash>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

class SplitTunnelingNotifier;
class VpnKeysNotifier;
class VpnService;

// The one holder of the VPN connection: drives the VPN service, turns its events into the state, checks
// that the tunnel reaches the internet, and while connected measures the servers' delays, applies the
// user's choice of server and keeps the whitelist fallback of the automatic choice.
class ConnectionNotifier : public StateNotifier<VpnConnectionState>, public ConnectionControl
{
    Q_OBJECT
    Q_PROPERTY(VpnConnectionState state READ state NOTIFY stateChanged)
public:
    struct Timing {
        std::chrono::milliseconds connectionCheckPeriod{10'000};
        std::chrono::milliseconds probeTimeout{5'000};
        std::chrono::milliseconds pingPeriod{5'000};
    };

    static constexpr const char *noLocationsMessage = "Нет доступных локаций";
    static constexpr const char *noPermissionMessage = "Нет разрешения на VPN";
    static constexpr const char *reconnectMessage =
        "Выбранного сервера нет в текущем подключении — переподключитесь, чтобы перейти на него";

    // `probeUrl` is the plain-HTTP connectivity probe (the program settings' probeUrl); without one the
    // tunnel never counts as alive.
    ConnectionNotifier(VpnService &service, VpnKeysNotifier &keys, SplitTunnelingNotifier &splitTunneling,
                       std::unique_ptr<XrayApiAccess> xray, Timing timing, QUrl probeUrl = {},
                       QObject *parent = nullptr);
    // Production timing, xray's gRPC API.
    ConnectionNotifier(VpnService &service, VpnKeysNotifier &keys, SplitTunnelingNotifier &splitTunneling,
                       QUrl probeUrl, QObject *parent = nullptr);
    ~ConnectionNotifier() override;

    // Completes when the attempt has ended; the outcome is in the state. Refused (and logged) while a
    // connection is starting or stopping.
    QCoro::Task<> connect(VpnKey key);
    // Completes when stopped; the state is then the initial one, or carries the failure.
    QCoro::Task<> disconnect() override;
    void clearError();

    // The user picked `server` (already stored in the key). While connected the balancer is forced onto
    // it and the capture program drops its open connections.
    QCoro::Task<> changeLocation(VlessStatic server);
    // The user went back to automatic choice (already stored in the key).
    QCoro::Task<> resetLocationToAuto();

    // Stops the timers and the service subscription.
    void dispose();

    // The tag the whitelist fallback currently forces; empty when none. The state's fallbackLocation
    // carries the same server for the screens.
    const QString &whitelistFallbackTag() const { return m_fallbackTag; }

Q_SIGNALS:
    // After every measurement cycle that reached its end, whatever it found (tests, benchmarks).
    void pingCycleFinished();
    // After every connectivity check (tests).
    void connectionCheckFinished();

private:
    SplitTunnelingConfig buildSplitTunnelingConfig() const;
    void subscribeToVpnEvents();
    void handleVpnStateChange(const QVariantMap &event);
    void startConnectionCheck();
    QCoro::Task<> checkConnection();
    void startPingUpdates();
    void stopPingUpdates();
    void setFallback(std::optional<VlessStatic> server);
    QCoro::Task<> updatePings();
    QCoro::Task<> maybeApplyWhitelistFallback(quint64 session);
    QCoro::Task<> clearWhitelistFallback(int apiPort, quint64 session);
    // True when xray accepted the override.
    QCoro::Task<bool> overrideBalancer(int apiPort, QString target);
    QCoro::Task<> applyManualChoice(quint64 session);
    // The tag of `server` in the running configuration, matched by link; empty when it is not there.
    QString runningTag(const VlessStatic &server) const;

    VpnService &m_service;
    VpnKeysNotifier &m_keys;
    SplitTunnelingNotifier &m_splitTunneling;
    std::unique_ptr<XrayApiAccess> m_xray;
    Timing m_timing;
    QUrl m_probeUrl;
    QTimer m_connectionCheckTimer;
    QTimer m_pingTimer;
    QString m_fallbackTag;
    // Counts "CONNECTED" and "DISCONNECTED" events: work started for one connection checks it after every
    // wait and drops its result when the connection it was started for has gone.
    quint64 m_session = 0;
    // This connection's measurements by running tag, in the keys state's ping form.
    QHash<QString, int> m_pings;
    // The key's manual choice still has to be forced on this connection.
    bool m_manualChoicePending = false;
    bool m_manualChoiceErrorShown = false;
    QMetaObject::Connection m_subscription;
};
