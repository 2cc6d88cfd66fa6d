#pragma once

// XrayConfigBuilder: the complete xray configuration for one key, as compact JSON text. One VLESS
// outbound per server (tagged with the server's tag), a SOCKS inbound for the capture program, a gRPC
// API inbound with the routing and observatory services, an observatory over every server and the
// least-ping balancer "auto-leastping" over the servers the automatic choice may take. Pure function.

#include "core/utils/json.h"
#include "domain/entities/vpn_key.h"

#include <QString>

class XrayConfigBuilder {
  public:
    // The probe URL is the program's setting (ProgramSettings::probeUrl).
    static QString build(int apiPort, int socksPort, const VpnKey &key);
    // Same, with an explicit connectivity probe URL.
    static QString build(int apiPort, int socksPort, const VpnKey &key, const QString &probeUrl);

  private:
    static Json buildVlessOutbound(const VlessStatic &server, const QString &overrideSni);
};
