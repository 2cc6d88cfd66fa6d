#pragma once

// VpnKey: what the user adds (one link or a subscription address) with its servers. Immutable value
// record: stored JSON form (all nine members in order, absent ones as null, dates as local ISO-8601
// without zone), value equality over every field (servers compared in order, ping included), a hash
// that agrees with it, copyWith() and the printed form; plus isSubscription() and bestLocation(), the
// server the automatic choice takes. Including this header also gives VlessStatic and its parameter
// records (vless_static.h) and VlessLocation.

#include "core/errors/failures.h"
#include "core/utils/json.h"
#include "domain/entities/vless_static.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

struct VpnKey {
    QString id;
    QString title;
    std::optional<QString> subscriptionLink;
    QList<VlessStatic> vlessStatics;
    QString overrideSni;
    std::optional<VlessStatic> autoVlessStatic;
    std::optional<VlessStatic> currentVlessStatic;
    std::optional<QDateTime> addedAt;
    std::optional<QDateTime> updatedAt;

    // Fields to replace in copyWith(); an unset member keeps the original. For an optional field the
    // inner optional is the new value: `.currentVlessStatic = std::optional<VlessStatic>()` goes back
    // to the automatic choice.
    struct Changes {
        std::optional<QString> id, title;
        std::optional<std::optional<QString>> subscriptionLink;
        std::optional<QList<VlessStatic>> vlessStatics;
        std::optional<QString> overrideSni;
        std::optional<std::optional<VlessStatic>> autoVlessStatic, currentVlessStatic;
        std::optional<std::optional<QDateTime>> addedAt, updatedAt;
    };
    VpnKey copyWith(const Changes &c) const;

    // Reads the stored form; a missing required member or a wrong type fails the whole read (the
    // Failure's message names the member). Absent vlessStatics give an empty list, overrideSni "".
    static Result<VpnKey> fromJson(const Json &j);
    // The same read for a reader that meets the servers one at a time, so a long list never lives as
    // one document: `j` holds "vlessStatics" as an array emptied while reading, `servers` what its
    // elements gave (serverFromJson() of each, in order) or the first failure among them.
    static Result<VpnKey> fromJson(const Json &j, Result<QList<VlessStatic>> servers);
    // Element `index` of "vlessStatics"; the failure names it as fromJson() would.
    static Result<VlessStatic> serverFromJson(const Json &j, std::size_t index);
    Json toJson() const;
    // "VpnKey(id: ..., title: ..., subscriptionLink: null, vlessStatics: [...], ...)"
    QString toString() const;
    friend bool operator==(const VpnKey &, const VpnKey &) = default;

    // subscriptionLink present and not empty.
    bool isSubscription() const { return subscriptionLink && !subscriptionLink->isEmpty(); }

    // The server the automatic choice takes: among the servers that are neither excluded nor whitelist
    // bypass (all servers when that leaves none), the fastest measured one (list order breaks ties),
    // else the first; none for a key without servers.
    std::optional<VlessStatic> bestLocation() const;
};

std::size_t qHash(const VpnKey &k, std::size_t seed = 0) noexcept;
std::ostream &operator<<(std::ostream &os, const VpnKey &k);

template <> struct std::hash<VpnKey> {
    std::size_t operator()(const VpnKey &v) const noexcept { return qHash(v); }
};
