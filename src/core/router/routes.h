#pragma once

#include <QHash>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <optional>
#include <vector>

// The two pages of the main shell, in page order.
enum class BottomNavTab { vpn = 0, setup = 1 };

// Every path of the window. Fixed paths under "/keys/" are registered before "/keys/:keyId".
struct AppRoutes {
    static QString splash() { return QStringLiteral("/"); }
    static QString auth() { return QStringLiteral("/auth"); }
    static QString emailAuth() { return QStringLiteral("/auth/email"); }
    static QString emailCode() { return QStringLiteral("/auth/email/code"); }
    static QString home() { return QStringLiteral("/home"); }
    static QString setup() { return QStringLiteral("/setup"); }
    static QString keys() { return QStringLiteral("/keys"); }
    static QString addKey() { return QStringLiteral("/keys/add"); }
    static QString keyQrAdd() { return QStringLiteral("/keys/qr-add"); }
    static QString keyDetails() { return QStringLiteral("/keys/:keyId"); }
    static QString telegramAuth() { return QStringLiteral("/auth/telegram"); }
    static QString qrAuth() { return QStringLiteral("/auth/qr"); }
    static QString locations() { return QStringLiteral("/locations"); }
    static QString settings() { return QStringLiteral("/settings"); }
    static QString about() { return QStringLiteral("/about"); }
    static QString betaVersion() { return QStringLiteral("/beta-version"); }
    static QString inviteFriends() { return QStringLiteral("/invite-friends"); }
    static QString usageStats() { return QStringLiteral("/usage-stats"); }
    static QString myDevices() { return QStringLiteral("/my-devices"); }
    static QString splitTunneling() { return QStringLiteral("/split-tunneling"); }
    static QString splitTunnelingApps() { return QStringLiteral("/split-tunneling/apps"); }
    static QString splitTunnelingAppList() { return QStringLiteral("/split-tunneling/app-list/:category"); }

    // "/keys/" + id: opens a stored key for editing.
    static QString keyDetailsPath(const QString &id) { return QStringLiteral("/keys/") + id; }
};

// What a navigation resolved to: the screen (its QML file) and the arguments it is built with.
struct RouteMatch {
    QString location; // the location as navigated to, query included
    QString path;     // its path alone
    QString pattern;  // the matching entry of the route table
    QString source;   // the screen's QML file inside the Kelvo module
    QString screen;   // its type name: the file's base name
    QHash<QString, QString> pathParameters;
    QHash<QString, QString> queryParameters;
    QVariantMap arguments; // named properties handed to the screen
    QVariant extra;        // the object passed along with the navigation, if any

    friend bool operator==(const RouteMatch &, const RouteMatch &) = default;
};

// One route: its path pattern, the screen's QML file inside the Kelvo module (a screen's folder under
// "screens/"), and the properties the screen is built with. Adding a screen is one entry here.
struct RouteDefinition {
    QString pattern;
    QString source;
    QVariantMap (*arguments)(const RouteMatch &) = nullptr;

    // The screen's type name: the file's base name ("screens/keys/KeysScreen.qml" -> "KeysScreen").
    QString screen() const { return screenOf(source); }
    static QString screenOf(const QString &source);
};

// The page shown for a location that no route takes.
inline QString errorPageSource() { return QStringLiteral("screens/error/ErrorPage.qml"); }

// The whole table in registration order; all routes are top-level siblings.
const std::vector<RouteDefinition> &routeTable();

// Matches a location ("/auth/email/code?email=a@b.c") against the table, first match wins.
// Nothing when no route takes the path.
std::optional<RouteMatch> matchLocation(const QUrl &location, const QVariant &extra = {});

// Query parameters with form decoding ('+' is a space); a key given twice keeps its last value.
QHash<QString, QString> formQueryParameters(const QUrl &url);
