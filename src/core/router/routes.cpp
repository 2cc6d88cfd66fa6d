#include "core/router/routes.h"

#include <QStringList>

namespace {

QVariantMap noArguments(const RouteMatch &) { return {}; }

QVariantMap shellArguments(BottomNavTab tab) { return {{QStringLiteral("initialTab"), static_cast<int>(tab)}}; }

std::vector<RouteDefinition> buildTable()
{
    using R = AppRoutes;
    return {
        {R::splash(), QStringLiteral("SplashScreen"), noArguments},
        {R::auth(), QStringLiteral("AuthScreen"), noArguments},
        {R::emailAuth(), QStringLiteral("EmailAuthScreen"), noArguments},
        {R::emailCode(), QStringLiteral("EmailCodeScreen"),
         [](const RouteMatch &m) {
             return QVariantMap{{QStringLiteral("email"), m.queryParameters.value(QStringLiteral("email"))}};
         }},
        {R::home(), QStringLiteral("MainShell"), [](const RouteMatch &) { return shellArguments(BottomNavTab::vpn); }},
        {R::setup(), QStringLiteral("MainShell"), [](const RouteMatch &) { return shellArguments(BottomNavTab::setup); }},
        {R::keys(), QStringLiteral("KeysScreen"), noArguments},
        // An empty keyId means adding a key; editing passes the stored key's id.
        {R::addKey(), QStringLiteral("AddKeyScreen"),
         [](const RouteMatch &) { return QVariantMap{{QStringLiteral("keyId"), QString()}}; }},
        {R::keyQrAdd(), QStringLiteral("KeyAddQrScreen"), noArguments},
        {R::keyDetails(), QStringLiteral("AddKeyScreen"),
         [](const RouteMatch &m) {
             return QVariantMap{{QStringLiteral("keyId"), m.pathParameters.value(QStringLiteral("keyId"))}};
         }},
        {R::telegramAuth(), QStringLiteral("TelegramAuthScreen"), noArguments},
        {R::qrAuth(), QStringLiteral("QrAuthScreen"),
         [](const RouteMatch &m) { return QVariantMap{{QStringLiteral("key"), m.extra}}; }},
        {R::locations(), QStringLiteral("LocationsScreen"), noArguments},
        {R::settings(), QStringLiteral("SettingsScreen"), noArguments},
        {R::about(), QStringLiteral("AboutScreen"), noArguments},
        {R::betaVersion(), QStringLiteral("BetaVersionScreen"), noArguments},
        {R::inviteFriends(), QStringLiteral("InviteFriendsScreen"), noArguments},
        {R::usageStats(), QStringLiteral("UsageStatsScreen"), noArguments},
        {R::myDevices(), QStringLiteral("MyDevicesScreen"), noArguments},
        {R::splitTunneling(), QStringLiteral("SplitTunnelingScreen"), noArguments},
        {R::splitTunnelingApps(), QStringLiteral("SplitTunnelingSettingsScreen"), noArguments},
        {R::splitTunnelingAppList(), QStringLiteral("SplitTunnelingAppListScreen"),
         [](const RouteMatch &m) {
             return QVariantMap{{QStringLiteral("bypassed"),
                                 m.pathParameters.value(QStringLiteral("category")) == QLatin1String("bypassed")}};
         }},
    };
}

// "/a/b/" and "/a/b" are one location; the root stays "/".
QStringList segmentsOf(const QString &path)
{
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// Split while still encoded, so an escaped "/" inside a key id stays inside its segment.
QStringList decodedSegments(const QUrl &url)
{
    QStringList segments = segmentsOf(url.path(QUrl::FullyEncoded));
    for (QString &s : segments)
        s = QUrl::fromPercentEncoding(s.toUtf8());
    return segments;
}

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
    text.replace(QLatin1Char('+'), QLatin1Char(' '));
    return QUrl::fromPercentEncoding(text.toUtf8());
}

} // namespace

const std::vector<RouteDefinition> &routeTable()
{
    static const std::vector<RouteDefinition> table = buildTable();
    return table;
}

QHash<QString, QString> formQueryParameters(const QUrl &url)
{
    QHash<QString, QString> result;
    const QString query = url.query(QUrl::FullyEncoded);
    for (const QString &pair : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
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
        match.screen = route.screen;
        match.queryParameters = formQueryParameters(location);
        match.extra = extra;
        match.arguments = route.arguments(match);
        return match;
    }
    return std::nullopt;
}
