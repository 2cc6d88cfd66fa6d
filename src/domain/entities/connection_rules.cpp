/*
 * Settles which key and server count as current by trying candidates in a fixed order and
 * returning a copy of the first that exists.
 */
#include "domain/entities/connection_rules.h"

std::optional<VpnKey> keyOfConnection(const QList<VpnKey> &keys, const VpnConnectionState &connection)
{
    if (!connection.currentKey)
        return std::nullopt;
    for (const VpnKey &key : keys)
        if (key.id == connection.currentKey->id)
            return key;
    return connection.currentKey;
}

std::optional<VlessStatic> serverInUse(const VpnKey &key, const VpnConnectionState &connection)
{
    if (key.currentVlessStatic)
        return key.currentVlessStatic;
    // The id comparison keeps one key's fallback server from showing up under another key.
    const bool fallbackApplies = connection.status != VpnConnectionStatus::disconnected && connection.currentKey
                                 && connection.currentKey->id == key.id && connection.fallbackLocation;
    if (fallbackApplies)
        return connection.fallbackLocation;
    return key.bestLocation();
}

std::optional<VlessStatic> startLocation(const VpnKey &key)
{
    if (key.currentVlessStatic)
        return key.currentVlessStatic;
    // serverInUse() doesn't consult this remembered choice, so the two functions can name
    // different servers for one key.
    if (key.autoVlessStatic)
        return key.autoVlessStatic;
    return key.bestLocation();
}
