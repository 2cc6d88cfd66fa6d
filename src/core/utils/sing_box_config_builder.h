#pragma once

// SingBoxConfigBuilder: the sing-box configuration as compact JSON text. A TUN inbound ("KelvoVPN")
// that hands captured traffic to xray's SOCKS inbound, keeps xray's own traffic direct and, when split
// tunnelling is active, routes the chosen processes (and their DNS look-ups) to the side the mode asks
// for. Pure function.

#include "core/utils/json.h"
#include "core/utils/local_access.h"
#include "domain/entities/split_tunneling_config.h"

#include <QString>
#include <QStringList>

class SingBoxConfigBuilder
{
public:
    // `access`: the account of xray's SOCKS inbound and the clash API's secret (none: open).
    static QString build(const QString &logPath, int clashApiPort, const SplitTunnelingConfig &splitTunneling,
                         int socksPort, const LocalAccess &access = {});

private:
    static Json buildRoute(const SplitTunnelingConfig &config);
    static Json buildDns(const SplitTunnelingConfig &config);

    // Each name followed by its lower-case form, in input order, without duplicates
    // ("Chrome.exe", "notepad.exe" -> "Chrome.exe", "chrome.exe", "notepad.exe").
    static QStringList processNames(const QStringList &apps);
};
