#pragma once

// The rules every screen and the connection controller share about which key and which server are in
// use, so that no two places can show a different server for one key.

#include "domain/entities/vpn_connection_state.h"
#include "domain/entities/vpn_key.h"

#include <QList>

#include <optional>

// The key the connection belongs to, as `keys` hold it now (a refresh may have replaced its servers);
// the connection's own copy when `keys` no longer hold it; none while no key is connected.
std::optional<VpnKey> keyOfConnection(const QList<VpnKey> &keys, const VpnConnectionState &connection);

// The server a key's traffic goes to, as every screen names it: the user's manual choice; else, while
// this key's connection is up and the whitelist fallback is in force, the fallback server; else the best
// location of the automatic choice. None for a key without servers.
std::optional<VlessStatic> serverInUse(const VpnKey &key, const VpnConnectionState &connection);

// The server a connection of `key` starts on: the manual choice, else the one the automatic choice
// last settled on, else the best location.
std::optional<VlessStatic> startLocation(const VpnKey &key);
