#pragma once

// SplitTunnelingMode and SplitTunnelingConfig: the user's split tunnelling choice as the connection
// controller hands it to the sing-box configuration. off() is the value used when split tunnelling is
// switched off; isActive() (switched on with a non-empty list) is what the configuration tests.

#include <QString>
#include <QStringList>

enum class SplitTunnelingMode { routeThroughVpn, bypassVpn };

// "routeThroughVpn" / "bypassVpn", and the printed form "SplitTunnelingMode.routeThroughVpn".
inline QString enumName(SplitTunnelingMode m)
{
    return m == SplitTunnelingMode::routeThroughVpn ? QStringLiteral("routeThroughVpn") : QStringLiteral("bypassVpn");
}
inline QString toString(SplitTunnelingMode m) { return QStringLiteral("SplitTunnelingMode.") + enumName(m); }

struct SplitTunnelingConfig {
    bool enabled = false;
    // True for SplitTunnelingMode::routeThroughVpn, false for bypassVpn.
    bool routeThroughVpn = true;
    // Executable names of the active mode's list.
    QStringList apps;

    static SplitTunnelingConfig off() { return {false, true, {}}; }

    bool isActive() const { return enabled && !apps.isEmpty(); }

    friend bool operator==(const SplitTunnelingConfig &, const SplitTunnelingConfig &) = default;
};
