/*
 * Turns the tunnel's state, drop reasons and errors into text and makes changed copies of the
 * state. The enum functions give the qualified names that the state's printed form embeds, while
 * ConnectionError::text() supplies the wording for both that form and errorText(). Nothing here
 * decides which status may follow another: copyWith() applies whatever changes it is handed.
 */
#include "domain/entities/vpn_connection_state.h"

#include "domain/entities/record_support.h"

#include <ostream>

QString toString(VpnConnectionStatus status)
{
    // There is no default branch, so a compiler that checks enum switches can point out a status
    // added without a name. A value outside the enum falls through to the empty string below.
    switch (status) {
    case VpnConnectionStatus::disconnected:
        return QStringLiteral("VpnConnectionStatus.disconnected");
    case VpnConnectionStatus::connecting:
        return QStringLiteral("VpnConnectionStatus.connecting");
    case VpnConnectionStatus::connected:
        return QStringLiteral("VpnConnectionStatus.connected");
    case VpnConnectionStatus::disconnecting:
        return QStringLiteral("VpnConnectionStatus.disconnecting");
    }
    return {};
}

QString toString(VpnConnectionDrop drop)
{
    // Preset so that `none`, and a value outside the enum, both print as "VpnConnectionDrop.none".
    const char *name = "none";
    switch (drop) {
    case VpnConnectionDrop::none:
        break;
    case VpnConnectionDrop::programExited:
        name = "programExited";
        break;
    case VpnConnectionDrop::adapterLost:
        name = "adapterLost";
        break;
    case VpnConnectionDrop::notResponding:
        name = "notResponding";
        break;
    case VpnConnectionDrop::networkChanged:
        name = "networkChanged";
        break;
    case VpnConnectionDrop::wokeFromSleep:
        name = "wokeFromSleep";
        break;
    case VpnConnectionDrop::gaveUp:
        name = "gaveUp";
        break;
    }
    return QStringLiteral("VpnConnectionDrop.") + QLatin1String(name);
}

QString ConnectionError::text() const
{
    // The four fixed kinds return their own text and ignore detail. The constants are narrow
    // strings with Cyrillic letters, hence fromUtf8().
    switch (kind) {
    case Kind::noLocations:
        return QString::fromUtf8(noLocationsText);
    case Kind::noUsableServers:
        return QString::fromUtf8(noUsableServersText);
    case Kind::noPermission:
        return QString::fromUtf8(noPermissionText);
    case Kind::serverNotRunning:
        return QString::fromUtf8(serverNotRunningText);
    // Leaves the switch for the one text that uses detail: a detail of "timeout" gives "Exception:
    // timeout".
    case Kind::serviceFailure:
        break;
    }
    return QStringLiteral("Exception: ") + detail;
}

VpnConnectionState VpnConnectionState::copyWith(const Changes &c) const
{
    // Values are matched to members by position, so this list must keep the declaration order;
    // swapping speedDown and speedUp would still compile. A new member missing at the end would
    // also compile, and each copy would then reset it to its default. For optional members
    // value_or() returns the inner optional, so an entry holding an empty one clears the member,
    // while an unset entry keeps it.
    return VpnConnectionState{
        c.status.value_or(status),
        c.currentKey.value_or(currentKey),
        c.currentLocation.value_or(currentLocation),
        c.isAlive.value_or(isAlive),
        c.apiPort.value_or(apiPort),
        c.error.value_or(error),
        c.connectedAt.value_or(connectedAt),
        c.fallbackLocation.value_or(fallbackLocation),
        c.reconnectAttempt.value_or(reconnectAttempt),
        c.notResponding.value_or(notResponding),
        c.drop.value_or(drop),
        c.speedDown.value_or(speedDown),
        c.speedUp.value_or(speedUp),
    };
}

QString VpnConnectionState::toString() const
{
    using record_support::show;
    // The key is shown by id and servers by tag alone, which keeps the line short. The `::` is
    // required, because inside the class the member toString() hides the free functions. Speeds
    // print as down/up, for example "speed: 1500/200".
    return QStringLiteral("VpnConnectionState(status: ") + ::toString(status) + QStringLiteral(", currentKey: ")
           + (currentKey ? currentKey->id : QStringLiteral("null")) + QStringLiteral(", currentLocation: ")
           + (currentLocation ? currentLocation->tag : QStringLiteral("null")) + QStringLiteral(", isAlive: ")
           + show(isAlive) + QStringLiteral(", apiPort: ") + show(apiPort) + QStringLiteral(", error: ")
           + (error ? error->text() : QStringLiteral("null")) + QStringLiteral(", connectedAt: ") + show(connectedAt)
           + QStringLiteral(", fallbackLocation: ")
           + (fallbackLocation ? fallbackLocation->tag : QStringLiteral("null"))
           + QStringLiteral(", reconnectAttempt: ") + QString::number(reconnectAttempt)
           + QStringLiteral(", notResponding: ") + show(notResponding) + QStringLiteral(", drop: ") + ::toString(drop)
           + QStringLiteral(", speed: ") + QString::number(speedDown) + QLatin1Char('/') + QString::number(speedUp)
           + QLatin1Char(')');
}

std::ostream &operator<<(std::ostream &os, const VpnConnectionState &s) { return os << s.toString().toStdString(); }
