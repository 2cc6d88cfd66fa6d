#pragma once

// One server of a key: VlessStatic with its transport parameters (XhttpParams, WsParams,
// FragmentParams). Immutable value records: stored JSON form (fromJson/toJson, every member written,
// absent ones as null), value equality over every field, a hash that agrees with it, copyWith() and
// the printed form. VlessStatic also derives what the screens and the connection engine read from a
// server title: its location, display title, flag picture and the three marker-word classes.

#include "core/errors/failures.h"
#include "core/utils/json.h"
#include "domain/entities/vless_location.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>

// A server whose ping is at or above this is unreachable.
inline constexpr int kUnreachablePing = 99999999;

struct XhttpParams {
    std::optional<QString> mode;
    std::optional<QString> path;
    std::optional<QString> host;

    static Result<XhttpParams> fromJson(const Json &j);
    Json toJson() const;
    QString toString() const;
    friend bool operator==(const XhttpParams &, const XhttpParams &) = default;
};

struct WsParams {
    std::optional<QString> path;
    std::optional<QString> host;

    static Result<WsParams> fromJson(const Json &j);
    Json toJson() const;
    QString toString() const;
    friend bool operator==(const WsParams &, const WsParams &) = default;
};

struct FragmentParams {
    std::optional<QString> packets;
    std::optional<QString> length;
    std::optional<QString> interval;

    static Result<FragmentParams> fromJson(const Json &j);
    Json toJson() const;
    QString toString() const;
    friend bool operator==(const FragmentParams &, const FragmentParams &) = default;
};

struct VlessStatic {
    QString staticLink;
    QString tag;
    QString title;
    QString address;
    int port = 0;
    QString uuid;
    std::optional<QString> publicKey;
    std::optional<QString> shortId;
    std::optional<QString> sni;
    QString security = QStringLiteral("reality");
    std::optional<QStringList> alpn;
    QString fingerprint = QStringLiteral("chrome");
    std::optional<QString> flow;
    QString type = QStringLiteral("tcp");
    std::optional<XhttpParams> xhttpParams;
    std::optional<WsParams> wsParams;
    std::optional<FragmentParams> fragmentParams;
    std::optional<int> muxConcurrency;
    std::optional<int> ping;

    // Fields to replace in copyWith(); an unset member keeps the original. For an optional field the
    // inner optional is the new value, so `.ping = std::optional<int>()` clears the delay.
    struct Changes {
        std::optional<QString> staticLink, tag, title, address;
        std::optional<int> port;
        std::optional<QString> uuid;
        std::optional<std::optional<QString>> publicKey, shortId, sni;
        std::optional<QString> security;
        std::optional<std::optional<QStringList>> alpn;
        std::optional<QString> fingerprint;
        std::optional<std::optional<QString>> flow;
        std::optional<QString> type;
        std::optional<std::optional<XhttpParams>> xhttpParams;
        std::optional<std::optional<WsParams>> wsParams;
        std::optional<std::optional<FragmentParams>> fragmentParams;
        std::optional<std::optional<int>> muxConcurrency, ping;
    };
    VlessStatic copyWith(const Changes &c) const;

    // Reads the stored form; defaults: security "reality", fingerprint "chrome", type "tcp".
    static Result<VlessStatic> fromJson(const Json &j);
    Json toJson() const;
    // "VlessStatic(staticLink: ..., tag: ..., ..., ping: null)"
    QString toString() const;
    friend bool operator==(const VlessStatic &, const VlessStatic &) = default;

    // Ping present and below kUnreachablePing.
    bool hasMeasuredPing() const { return ping && *ping < kUnreachablePing; }

    std::optional<VlessLocation> location() const { return VlessLocation::fromTitle(title); }
    // "Germany 3" for a title naming Germany that holds the number 3; the title when no country.
    QString displayTitle() const;
    // "assets/uber2.png" for optimal servers, else the location's flag, else "assets/country_map.png".
    QString flagAsset() const;
    // The title's tags: the text of every "[...]" in order, trimmed, empty ones dropped.
    QStringList tags() const { return titleTags(title); }
    static QStringList titleTags(QStringView title);

    // Marker words of the title, compared in lower case (Cyrillic included).
    bool isWhitelistBypass() const;
    bool isExcludedFromAutoLocation() const;
    bool isOptimal() const;
};

std::size_t qHash(const XhttpParams &p, std::size_t seed = 0) noexcept;
std::size_t qHash(const WsParams &p, std::size_t seed = 0) noexcept;
std::size_t qHash(const FragmentParams &p, std::size_t seed = 0) noexcept;
std::size_t qHash(const VlessStatic &s, std::size_t seed = 0) noexcept;

std::ostream &operator<<(std::ostream &os, const XhttpParams &p);
std::ostream &operator<<(std::ostream &os, const WsParams &p);
std::ostream &operator<<(std::ostream &os, const FragmentParams &p);
std::ostream &operator<<(std::ostream &os, const VlessStatic &s);

template <> struct std::hash<XhttpParams> {
    std::size_t operator()(const XhttpParams &v) const noexcept { return qHash(v); }
};
template <> struct std::hash<WsParams> {
    std::size_t operator()(const WsParams &v) const noexcept { return qHash(v); }
};
template <> struct std::hash<FragmentParams> {
    std::size_t operator()(const FragmentParams &v) const noexcept { return qHash(v); }
};
template <> struct std::hash<VlessStatic> {
    std::size_t operator()(const VlessStatic &v) const noexcept { return qHash(v); }
};
