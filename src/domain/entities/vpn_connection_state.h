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
    std::optional<QString> errorMessage;
    std::optional<QDateTime> connectedAt;
    // The whitelist server the automatic choice is forced onto while every ordinary server is down (the
    // one carrying the traffic); empty when no fallback is in force.
    std::optional<VlessStatic> fallbackLocation;

    struct Changes {
        std::optional<VpnConnectionStatus> status = std::nullopt;
        std::optional<std::optional<VpnKey>> currentKey = std::nullopt;
        std::optional<std::optional<VlessStatic>> currentLocation = std::nullopt;
        std::optional<bool> isAlive = std::nullopt;
        std::optional<std::optional<int>> apiPort = std::nullopt;
        std::optional<std::optional<QString>> errorMessage = std::nullopt;
        std::optional<std::optional<QDateTime>> connectedAt = std::nullopt;
        std::optional<std::optional<VlessStatic>> fallbackLocation = std::nullopt;
    };
    VpnConnectionState copyWith(const Changes &c) const;

    bool isConnected() const { return status == VpnConnectionStatus::connected; }
    bool isDisconnected() const { return status == VpnConnectionStatus::disconnected; }
    bool isBusy() const
    {
        return status == VpnConnectionStatus::connecting || status == VpnConnectionStatus::disconnecting;
    }
    QString errorText() const { return errorMessage.value_or(QString()); }

    QString toString() const;
    friend bool operator==(const VpnConnectionState &, const VpnConnectionState &) = default;
};

std::ostream &operator<<(std::ostream &os, const VpnConnectionState &s);
