#pragma once

#include "core/utils/state_notifier.h"
#include "core/utils/turn_queue.h"
#include "domain/entities/split_tunneling_config.h"
#include "domain/entities/vpn_connection_state.h"
#include "platform/clash_speed_meter.h"
#include "platform/xray_api_access.h"
#include "presentation/providers/vpn/connection_control.h"
#include "presentation/providers/vpn/reconnect_clock.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <array>
#include <chrono>
#include <memory>

class QTcpSocket;
class SettingsNotifier;
class SplitTunnelingNotifier;
class SystemEvents;
class VpnKeysNotifier;
class VpnService;

// The one holder of the VPN connection: drives the VPN service, turns its events into the state, checks
// that the tunnel reaches the internet, and while connected measures the servers' delays, applies the
// user's choice of server and keeps the whitelist fallback of the automatic choice. A connection that
// drops without the user asking (a program ended, three failed checks, a network change, a wake from
// sleep) is brought back with the same key and location, waiting longer between attempts.
class ConnectionNotifier : public StateNotifier<VpnConnectionState>, public ConnectionControl
{
    Q_OBJECT
    Q_PROPERTY(VpnConnectionState state READ state NOTIFY stateChanged)
public:
    struct Timing {
        std::chrono::milliseconds connectionCheckPeriod{10'000};
        std::chrono::milliseconds probeTimeout{5'000};
        std::chrono::milliseconds pingPeriod{5'000};
        ClashSpeedMeter::Timing speed{};
    };

    // Waits before the reconnect attempts; the last one repeats until kReconnectLimit of waiting.
    static constexpr std::array<std::chrono::seconds, 5> kBackoff{std::chrono::seconds(1), std::chrono::seconds(2),
                                                                  std::chrono::seconds(5), std::chrono::seconds(10),
                                                                  std::chrono::seconds(30)};
    static constexpr std::chrono::minutes kReconnectLimit{10};
    // Failed connectivity checks in a row after which the connection counts as not responding.
    static constexpr int kFailedChecksLimit = 3;

    // What the desktop is told about (the tray's messages).
    enum class Notice { dropped, restored, gaveUp };
    Q_ENUM(Notice)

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
    // Completes when stopped; the state is then the initial one, or carries the failure. Stops a
    // reconnect under way. `who` asked, for the log.
    QCoro::Task<> disconnect() override;
    QCoro::Task<> disconnectFor(QString who) override;
    void clearError();

    // The user picked `server` (already stored in the key). While connected the balancer is forced onto
    // it and the capture program drops its open connections.
    QCoro::Task<> changeLocation(VlessStatic server);
    // The user went back to automatic choice (already stored in the key).
    QCoro::Task<> resetLocationToAuto();

    // Stops the timers and the service subscription.
    void dispose();

    // Reads "Reconnect automatically" and "Kill switch" from the user's settings (without them: on, off).
    void followSettings(SettingsNotifier &settings);
    // Reconnects after the network comes back or the computer wakes.
    void watchSystem(SystemEvents &events);
    void setReconnectClock(std::unique_ptr<ReconnectClock> clock);

    // The tag the whitelist fallback currently forces; empty when none. The state's fallbackLocation
    // carries the same server for the screens.
    const QString &whitelistFallbackTag() const { return m_fallbackTag; }
    // The split tunnelling choice the latest connection was started with: a later change of the choice
    // applies from the next connection.
    const SplitTunnelingConfig &splitTunnelingInForce() const { return m_splitTunnelingInForce; }

Q_SIGNALS:
    // After every measurement cycle that reached its end, whatever it found (tests, benchmarks).
    void pingCycleFinished();
    // After every connectivity check (tests).
    void connectionCheckFinished();
    void notice(ConnectionNotifier::Notice notice);

private:
    SplitTunnelingConfig buildSplitTunnelingConfig() const;
    QCoro::Task<> startConnection(VpnKey key, std::optional<VlessStatic> location);
    // Ends the measurements, the speed stream and the checks of the session in force.
    void endSession();
    bool autoReconnect() const;
    void onDrop(VpnConnectionDrop cause, bool adapterKept);
    void beginReconnect(VpnConnectionDrop cause, bool adapterKept);
    void scheduleReconnect();
    QCoro::Task<> reconnectNow();
    void giveUp();
    void cancelReconnect();
    void onNetworkReachability(bool online);
    void onResumed();
    void startTraffic(std::optional<int> clashApiPort, const QString &clashSecret);
    void stopTraffic();
    // One override of xray's balancer at a time, in call order; one that is no longer wanted when its
    // turn comes is not sent. True when xray took it.
    QCoro::Task<bool> sendOverride(int apiPort, QString target, std::function<bool()> wanted);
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
    QCoro::Task<bool> overrideBalancer(int apiPort, QString target, std::function<bool()> wanted);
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
    SplitTunnelingConfig m_splitTunnelingInForce = SplitTunnelingConfig::off();
    // Counts "CONNECTED" and "DISCONNECTED" events: work started for one connection checks it after every
    // wait and drops its result when the connection it was started for has gone.
    quint64 m_session = 0;
    // This connection's measurements by running tag, in the keys state's ping form.
    QHash<QString, int> m_pings;
    // The user's manual choice as it is now (set by connect and changeLocation, emptied by
    // resetLocationToAuto); it is what is forced once connected.
    std::optional<VlessStatic> m_manualChoice;
    // Counts the user's choices: an override started before a newer choice is dropped.
    quint64 m_choice = 0;
    // Counts accepted connects and disconnects: one that a newer one overtook leaves the state alone.
    quint64 m_operation = 0;
    TurnQueue m_overrides;
    // The manual choice still has to be forced on this connection.
    bool m_manualChoicePending = false;
    bool m_manualChoiceErrorShown = false;
    QMetaObject::Connection m_subscription;

    SettingsNotifier *m_settings = nullptr;
    std::unique_ptr<ReconnectClock> m_clock;
    int m_failedChecks = 0;
    QElapsedTimer m_connectStarted;
    bool m_networkLost = false;
    // The user's stop is under way or done: a "CONNECTED" of an attempt it overtook is dropped.
    bool m_stopRequested = false;
    struct Reconnect {
        bool active = false;
        bool adapterKept = false; // the kill switch kept sing-box: only xray is started again
        bool notify = false;      // the user is told when it is back (not after a network change)
        int step = 0;             // waits begun since the connection was last known good
        std::chrono::milliseconds waited{0};
    } m_reconnect;

    // The user's speed from sing-box's clash API, for this connection.
    std::unique_ptr<ClashSpeedMeter> m_speed;
};
