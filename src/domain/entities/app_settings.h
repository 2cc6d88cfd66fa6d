/*
 * Holds the user's settings as a plain value, with text conversions for its two enums. A change is
 * made by taking a modified copy through copyWith() and can be detected by comparing the two
 * values. The meta-object system sees the enums only as read-only booleans, while the remaining
 * properties map straight to members.
 */
#pragma once

#include <QObject>
#include <QString>

#include <optional>

enum class ConnectMode { vpn, proxy };
enum class VlessSortType { byPing, byAlphabet };

QString toString(ConnectMode m);   // "ConnectMode.vpn"
QString toString(VlessSortType t); // "VlessSortType.byPing"
QString enumName(ConnectMode m);   // "vpn"
QString enumName(VlessSortType t); // "byPing"
// Exact, case-sensitive name match; anything else falls back to the first value.
ConnectMode connectModeFromName(const std::optional<QString> &name);
VlessSortType sortTypeFromName(const std::optional<QString> &name);

struct AppSettings {
    Q_GADGET
    Q_PROPERTY(QString locale MEMBER locale)
    Q_PROPERTY(bool sortByPing READ sortsByPing)
    Q_PROPERTY(bool proxyMode READ isProxyMode)
    Q_PROPERTY(bool receiveBetaUpdates MEMBER receiveBetaUpdates)
    Q_PROPERTY(bool autoReconnect MEMBER autoReconnect)
    Q_PROPERTY(bool killSwitch MEMBER killSwitch)

public:
    QString locale = QStringLiteral("ru");
    VlessSortType sortType = VlessSortType::byPing;
    ConnectMode connectMode = ConnectMode::vpn;
    bool receiveBetaUpdates = false;
    // "Reconnect automatically" after an unexpected drop, a network change or a wake from sleep.
    bool autoReconnect = true;
    // While reconnecting after a drop, nothing leaves outside the tunnel.
    bool killSwitch = false;

    // An argument left empty keeps the current value, so a caller can't use nullopt to restore a
    // default.
    AppSettings copyWith(std::optional<QString> locale = {}, std::optional<VlessSortType> sortType = {},
                         std::optional<ConnectMode> connectMode = {}, std::optional<bool> receiveBetaUpdates = {},
                         std::optional<bool> autoReconnect = {}, std::optional<bool> killSwitch = {}) const
    {
        // Aggregate initialisation goes by position, so this list must follow the declaration
        // order of the fields. Swapping two of the booleans would still compile, and a new field
        // left out here would fall back to its default in each copy. The parameters shadow the
        // members, hence this->.
        return {locale.value_or(this->locale),
                sortType.value_or(this->sortType),
                connectMode.value_or(this->connectMode),
                receiveBetaUpdates.value_or(this->receiveBetaUpdates),
                autoReconnect.value_or(this->autoReconnect),
                killSwitch.value_or(this->killSwitch)};
    }

    bool sortsByPing() const { return sortType == VlessSortType::byPing; }
    bool isProxyMode() const { return connectMode == ConnectMode::proxy; }

    friend bool operator==(const AppSettings &, const AppSettings &) = default;
};
