/*
 * Resolves a location to a screen and the properties it is built with. The path is cut into
 * decoded segments and tried against the table's patterns from top to bottom; the first fit is
 * filled in with path parameters, query and extra, and then the route's own function derives the
 * screen's arguments from that. The table is built once and only read afterwards, so its order
 * alone settles which of two fitting routes wins. Query decoding stands apart from the matching
 * and serves deep links as well.
 */
#include "core/router/routes.h"

#include <QStringList>

namespace {

QVariantMap noArguments(const RouteMatch &) { return {}; }

// A screen's QML file, by its folder under screens/.
QString screen(QStringView file) { return QStringLiteral("screens/") + file.toString(); }

QVariantMap shellArguments(BottomNavTab tab) { return {{QStringLiteral("initialTab"), static_cast<int>(tab)}}; }

std::vector<RouteDefinition> buildTable()
{
    using R = AppRoutes;
    // Order matters where a fixed path and a parameter have the same number of segments:
    // "/keys/add" also fits "/keys/:keyId", and placed after it would open the editor for a key
    // with the id "add".
    return {
        {R::splash(), screen(u"splash/SplashScreen.qml"), noArguments},
        {R::auth(), screen(u"auth/AuthScreen.qml"), noArguments},
        {R::emailAuth(), screen(u"auth/EmailAuthScreen.qml"), noArguments},
        {R::emailCode(), screen(u"auth/EmailCodeScreen.qml"),
         [](const RouteMatch &m) {
             // A location without the parameter still matches; the screen then gets an empty
             // email.
             return QVariantMap{{QStringLiteral("email"), m.queryParameters.value(QStringLiteral("email"))}};
         }},
        {R::home(), screen(u"main_shell/MainShell.qml"),
         [](const RouteMatch &) { return shellArguments(BottomNavTab::vpn); }},
        {R::setup(), screen(u"main_shell/MainShell.qml"),
         [](const RouteMatch &) { return shellArguments(BottomNavTab::setup); }},
        {R::keys(), screen(u"keys/KeysScreen.qml"), noArguments},
        // An empty keyId means adding a key; editing passes the stored key's id. Navigating with the extra
        // {paste: true} fills the link from the clipboard as the page opens.
        {R::addKey(), screen(u"keys/AddKeyScreen.qml"),
         [](const RouteMatch &m) {
             // An extra that is missing or not a map converts to an empty map, so pasteOnOpen is
             // false unless it was asked for.
             return QVariantMap{
                 {QStringLiteral("keyId"), QString()},
                 {QStringLiteral("pasteOnOpen"), m.extra.toMap().value(QStringLiteral("paste")).toBool()}};
         }},
        {R::keyQrAdd(), screen(u"keys/KeyAddQrScreen.qml"), noArguments},
        {R::keyDetails(), screen(u"keys/AddKeyScreen.qml"),
         [](const RouteMatch &m) {
             return QVariantMap{{QStringLiteral("keyId"), m.pathParameters.value(QStringLiteral("keyId"))}};
         }},
        {R::telegramAuth(), screen(u"auth/TelegramAuthScreen.qml"), noArguments},
        {R::qrAuth(), screen(u"auth/QrAuthScreen.qml"),
         [](const RouteMatch &m) {
             return QVariantMap{{QStringLiteral("key"), m.extra}};
         }},
        {R::locations(), screen(u"locations/LocationsScreen.qml"), noArguments},
        {R::settings(), screen(u"settings/SettingsScreen.qml"), noArguments},
        {R::about(), screen(u"about/AboutScreen.qml"), noArguments},
        {R::betaVersion(), screen(u"beta_version/BetaVersionScreen.qml"), noArguments},
        {R::inviteFriends(), screen(u"invite_friends/InviteFriendsScreen.qml"), noArguments},
        {R::usageStats(), screen(u"usage_stats/UsageStatsScreen.qml"), noArguments},
        {R::myDevices(), screen(u"my_devices/MyDevicesScreen.qml"), noArguments},
        {R::splitTunneling(), screen(u"split_tunneling/SplitTunnelingScreen.qml"), noArguments},
        {R::splitTunnelingApps(), screen(u"split_tunneling/SplitTunnelingSettingsScreen.qml"), noArguments},
        {R::splitTunnelingAppList(), screen(u"split_tunneling/SplitTunnelingAppListScreen.qml"),
         [](const RouteMatch &m) {
             // The category is reduced to a yes or no: every value other than "bypassed", unknown
             // ones included, opens the screen with false.
             return QVariantMap{{QStringLiteral("bypassed"),
                                 m.pathParameters.value(QStringLiteral("category")) == QLatin1String("bypassed")}};
         }},
    };
}

// "/a/b/" and "/a/b" are one location; the root stays "/".
QStringList segmentsOf(const QString &path) { return path.split(QLatin1Char('/'), Qt::SkipEmptyParts); }

// Split while still encoded, so an escaped "/" inside a key id stays inside its segment.
QStringList decodedSegments(const QUrl &url)
{
    // "/keys/a%2Fb" splits into "keys" and "a%2Fb", which then decodes to "a/b". Decoded first it
    // would be three segments and miss the key route.
    QStringList segments = segmentsOf(url.path(QUrl::FullyEncoded));
    for (QString &s : segments)
        s = QUrl::fromPercentEncoding(s.toUtf8());
    return segments;
}

// Compares segment by segment, case-sensitively; a ":name" part takes whatever stands in its
// place. "/keys/:keyId" against "keys", "k7" gives keyId = "k7". The root has no segments, so it
// fits only an empty path or bare slashes. `parameters` is written only on success, so a failed
// try leaves nothing behind.
bool matchPattern(const QString &pattern, const QStringList &segments, QHash<QString, QString> &parameters)
{
    const QStringList parts = segmentsOf(pattern);
    if (parts.size() != segments.size())
        return false;
    QHash<QString, QString> found;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (parts[i].startsWith(QLatin1Char(':')))
            found.insert(parts[i].mid(1), segments[i]);
        else if (parts[i] != segments[i])
            return false;
    }
    parameters = std::move(found);
    return true;
}

QString formDecode(QString text)
{
    // Before the percent decoding, so that an escaped plus survives: "a%2Bb+c" becomes "a%2Bb c"
    // and then "a+b c".
    text.replace(QLatin1Char('+'), QLatin1Char(' '));
    return QUrl::fromPercentEncoding(text.toUtf8());
}

} // namespace

QString RouteDefinition::screenOf(const QString &source)
{
    // Without a slash lastIndexOf gives -1, so the name starts at 0 and the whole text is taken.
    const qsizetype slash = source.lastIndexOf(QLatin1Char('/'));
    const QString file = source.mid(slash + 1);
    return file.endsWith(QLatin1String(".qml")) ? file.chopped(4) : file;
}

const std::vector<RouteDefinition> &routeTable()
{
    // Built on the first call and kept until the program ends, so references to the table and its
    // entries stay valid.
    static const std::vector<RouteDefinition> table = buildTable();
    return table;
}

QHash<QString, QString> formQueryParameters(const QUrl &url)
{
    QHash<QString, QString> result;
    // Taken encoded, so an escaped "&" or "=" inside a value doesn't split it.
    const QString query = url.query(QUrl::FullyEncoded);
    for (const QString &pair : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        // Only the first "=" separates: "key=a=b" gives "a=b". A name without "=" is kept with a
        // null value, so it still counts as present.
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        const QString key = formDecode(eq < 0 ? pair : pair.left(eq));
        const QString value = eq < 0 ? QString() : formDecode(pair.mid(eq + 1));
        result.insert(key, value);
    }
    return result;
}

std::optional<RouteMatch> matchLocation(const QUrl &location, const QVariant &extra)
{
    // Path segments are matched decoded, so "/keys/a%20b" hands "a b" to the key screen.
    const QStringList segments = decodedSegments(location);
    for (const RouteDefinition &route : routeTable()) {
        RouteMatch match;
        if (!matchPattern(route.pattern, segments, match.pathParameters))
            continue;
        match.location = location.toString();
        match.path = location.path(QUrl::FullyDecoded);
        match.pattern = route.pattern;
        match.source = route.source;
        match.screen = route.screen();
        match.queryParameters = formQueryParameters(location);
        match.extra = extra;
        // Last, because the argument functions read the path parameters, query and extra set
        // above.
        match.arguments = route.arguments(match);
        return match;
    }
    return std::nullopt;
}
