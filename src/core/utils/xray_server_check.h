#pragma once

// XrayServerCheck: whether xray 26.x would accept the outbound XrayConfigBuilder writes for one
// server. xray builds every outbound at start and stops at the first one it refuses, so one such
// server would take the whole key down; the builder leaves refused servers out, the connection
// refuses a key with no server left, and the locations list shows why a server cannot be used.
// Each rule follows xray's configuration reader (infra/conf/*.go, transport/internet/tls/tls.go,
// common/uuid/uuid.go); the devkit's xray stand-in refuses the same configurations.

#include "domain/entities/vless_static.h"

#include <QString>

#include <optional>

namespace XrayServerCheck {

// Why xray refuses a server, as the locations list names it.
enum class Reason {
    security,    // a security layer xray does not know ("xtls", anything but none, tls, reality)
    transport,   // a removed (h2, h3, http, quic) or unknown transport
    realityOver, // REALITY over a transport other than raw, xhttp or gRPC (ws, httpupgrade, mkcp …)
    publicKey,   // REALITY without a public key, or not 32 bytes of unpadded base64url
    shortId,     // REALITY short id that is not even-length hex of at most 16 characters
    fingerprint, // a TLS fingerprint xray does not know
    xhttpMode,   // an xhttp mode other than "", auto, packet-up, stream-up, stream-one
    flow,        // a VLESS flow other than "", xtls-rprx-vision, xtls-rprx-vision-udp443
    userId,      // an id that is neither a UUID nor 1-30 bytes
    mux,         // a mux concurrency outside a 16-bit signed integer
};

struct Refusal {
    Reason reason;
    // xray's own words for it, for the log ("invalid \"password\": abc").
    QString detail;
};

// Nothing when xray accepts the server's outbound.
std::optional<Refusal> check(const VlessStatic &server);

inline bool isUsable(const VlessStatic &server) { return !check(server).has_value(); }

// The transport name xray resolves the server's type to ("tcp", "splithttp", "grpc", "websocket",
// "httpupgrade", "mkcp", "hysteria"), or nothing for a removed or unknown one.
std::optional<QString> transportOf(const QString &type);

} // namespace XrayServerCheck
