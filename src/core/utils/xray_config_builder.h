#pragma once

// XrayConfigBuilder: the complete xray configuration for one key, as compact JSON text. One VLESS
// outbound per server (tagged with the server's tag as XrayTags writes it), a SOCKS inbound for the
// capture program, a gRPC API inbound with the routing and observatory services, an observatory over
// every server and the least-ping balancer "auto-leastping" over the servers the automatic choice may
// take. A server xray would refuse (XrayServerCheck) is left out, since xray refuses the whole
// configuration for one bad outbound; the first outbound is always one the balancer may pick, as xray
// falls back to it when nothing is alive; xray's own DNS look-ups go through the balancer too. Pure
// function. The text is written straight into one buffer in its final key order, so the cost stays
// linear in the number of servers.

#include "core/utils/local_access.h"
#include "domain/entities/vpn_key.h"

#include <QString>
#include <QStringView>

class JsonWriter;

class XrayConfigBuilder
{
public:
    // `probeUrl` is the observatory's connectivity probe (the program settings' probeUrl).
    // `access`: the SOCKS inbound's account (none: no authentication).
    static QString build(int apiPort, int socksPort, const VpnKey &key, const QString &probeUrl,
                         const LocalAccess &access = {});

private:
    // One server's outbound object; `tag` is the server's tag as written into the configuration.
    static void buildVlessOutbound(JsonWriter &out, const VlessStatic &server, QStringView tag,
                                   const QString &overrideSni);
};
