#pragma once

#include <QString>

// What keeps the proxy programs' local ports to the client alone: every local user can reach a loopback
// port, so each one the client opens asks for a secret only this client holds. Fresh for every
// connection; empty fields leave a port as the programs' defaults have it (tests of the builders).
struct LocalAccess {
    QString socksUser; // xray's SOCKS inbound, and sing-box's "socks-out" that uses it
    QString socksPassword;
    QString clashSecret; // sing-box's clash API ("Authorization: Bearer <secret>")
    QString apiSocket;   // xray's API on this socket in a private folder instead of a loopback port

    // Random credentials from the system's generator.
    static LocalAccess generate();
};
