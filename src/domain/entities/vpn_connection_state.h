#pragma once

// VpnConnectionState: what the screens see of the tunnel. Immutable value record with copyWith(); an
// optional member can be set to empty through the inner optional of its Changes entry.

#include "domain/entities/vpn_key.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <iosfwd>
#include <optional>

enum class VpnConnectionStatus { disconnected, connecting, connected, disconnecting };

QString toString(VpnConnectionStatus status); // "VpnConnectionStatus.connected"

// Why the last connection ended without the user asking.
enum class VpnConnectionDrop {
    none,
    programExited, // xray ended
    adapterLost,   // sing-box, and with it the virtual adapter, ended
    notResponding, // the connectivity check failed three times in a row
    networkChanged,
    wokeFromSleep,
    gaveUp, // reconnecting stopped after its last attempt
};

QString toString(VpnConnectionDrop drop); // "VpnConnectionDrop.adapterLost"

// Why the tunnel could not do what was asked: a kind with its details. Code and tests match on the kind;
// the window shows text(), the program's own texts (the service's messages as it printed them).
struct ConnectionError {
    enum class Kind {
        noLocations,      // the key has no servers
        noUsableServers,  // xray would refuse every server of the key
        noPermission,     // the system refuses the virtual adapter
        serviceFailure,   // the VPN service or xray failed; detail is its message
        serverNotRunning, // the chosen server is not in the running configuration: reconnect to use it
    };

    static constexpr const char *noLocationsText = "Нет доступных локаций";
    static constexpr const char *noUsableServersText = "Ни один сервер ключа не подходит: xray не примет их настройки";
    static constexpr const char *noPermissionText = "Нет разрешения на VPN";
    static constexpr const char *serverNotRunningText =
        "Выбранного сервера нет в текущем подключении — переподключитесь, чтобы перейти на него";

    Kind kind = Kind::serviceFailure;
    QString detail;

    static ConnectionError failure(QString detail) { return {Kind::serviceFailure, std::move(detail)}; }

    // "Нет доступных локаций", "Нет разрешения на VPN", "Exception: <detail>", or the reconnect advice.
    QString text() const;

    friend bool operator==(const ConnectionError &, const ConnectionError &) = default;
};

struct VpnConnectionState {
    Q_GADGET
    Q_PROPERTY(bool connected READ isConnected)
    Q_PROPERTY(bool disconnected READ isDisconnected)
    // Starting or stopping: the connect button ignores taps.
    Q_PROPERTY(bool busy READ isBusy)
    Q_PROPERTY(bool isAlive MEMBER isAlive)
    Q_PROPERTY(QString error READ errorText)

public:
    VpnConnectionStatus status = VpnConnectionStatus::disconnected;
    std::optional<VpnKey> currentKey;
    std::optional<VlessStatic> currentLocation;
    bool isAlive = false;
    std::optional<int> apiPort;
    std::optional<ConnectionError> error;
    std::optional<QDateTime> connectedAt;
    // The whitelist server the automatic choice is forced onto while every ordinary server is down (the
    // one carrying the traffic); empty when no fallback is in force.
    std::optional<VlessStatic> fallbackLocation;
    // The reconnect attempt under way or waited for, from 1; 0 when not reconnecting.
    int reconnectAttempt = 0;
    // Connected, but the last three connectivity checks failed.
    bool notResponding = false;
    VpnConnectionDrop drop = VpnConnectionDrop::none;
    // The user's speed through the tunnel, bytes per second (from the capture program, once a second); -1
    // while not known yet.
    qint64 speedDown = 0;
    qint64 speedUp = 0;

    struct Changes {
        std::optional<VpnConnectionStatus> status = std::nullopt;
        std::optional<std::optional<VpnKey>> currentKey = std::nullopt;
        std::optional<std::optional<VlessStatic>> currentLocation = std::nullopt;
        std::optional<bool> isAlive = std::nullopt;
        std::optional<std::optional<int>> apiPort = std::nullopt;
        std::optional<std::optional<ConnectionError>> error = std::nullopt;
        std::optional<std::optional<QDateTime>> connectedAt = std::nullopt;
        std::optional<std::optional<VlessStatic>> fallbackLocation = std::nullopt;
        std::optional<int> reconnectAttempt = std::nullopt;
        std::optional<bool> notResponding = std::nullopt;
        std::optional<VpnConnectionDrop> drop = std::nullopt;
        std::optional<qint64> speedDown = std::nullopt;
        std::optional<qint64> speedUp = std::nullopt;
    };
    VpnConnectionState copyWith(const Changes &c) const;

    bool isConnected() const { return status == VpnConnectionStatus::connected; }
    bool isDisconnected() const { return status == VpnConnectionStatus::disconnected; }
    bool isBusy() const
    {
        return status == VpnConnectionStatus::connecting || status == VpnConnectionStatus::disconnecting;
    }
    QString errorText() const { return error ? error->text() : QString(); }

    QString toString() const;
    friend bool operator==(const VpnConnectionState &, const VpnConnectionState &) = default;
};

std::ostream &operator<<(std::ostream &os, const VpnConnectionState &s);
