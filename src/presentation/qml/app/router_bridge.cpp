#include "router_bridge.h"

#include <QHash>
#include <QJSEngine>
#include <QQmlEngine>

RouterBridge::RouterBridge(AppRouter &router, QObject *parent)
    : QObject(parent)
    , m_router(&router)
{
    connect(&router, &AppRouter::navigated, this, [this](AppRouter::Change change) {
        switch (change) {
        case AppRouter::Change::replaced:
            Q_EMIT navigated(Replaced);
            break;
        case AppRouter::Change::pushed:
            Q_EMIT navigated(Pushed);
            break;
        case AppRouter::Change::popped:
            Q_EMIT navigated(Popped);
            break;
        }
    });
}

void RouterBridge::go(const QString &location) { m_router->go(location); }

void RouterBridge::push(const QString &location, const QVariant &extra) { m_router->push(location, extra); }

void RouterBridge::pop() { m_router->pop(); }

QVariantMap RouterBridge::page(int index) const
{
    const auto &pages = m_router->pages();
    if (index < 0 || index >= pages.size())
        return {};
    const RouterPage &p = pages.at(index);
    return {
        {QStringLiteral("key"), p.key},
        {QStringLiteral("screen"), p.match.screen},
        {QStringLiteral("source"), screenSource(p.match.screen)},
        {QStringLiteral("arguments"), p.match.arguments},
        {QStringLiteral("location"), p.match.location},
        {QStringLiteral("isError"), p.isError},
    };
}

QUrl RouterBridge::screenSource(const QString &screen)
{
    // Folder of each screen under screens/ (one folder per screen area).
    static const QHash<QString, QString> folders = {
        {QStringLiteral("SplashScreen"), QStringLiteral("splash")},
        {QStringLiteral("MainShell"), QStringLiteral("main_shell")},
        {QStringLiteral("ErrorPage"), QStringLiteral("error")},
        {QStringLiteral("AuthScreen"), QStringLiteral("auth")},
        {QStringLiteral("EmailAuthScreen"), QStringLiteral("auth")},
        {QStringLiteral("EmailCodeScreen"), QStringLiteral("auth")},
        {QStringLiteral("TelegramAuthScreen"), QStringLiteral("auth")},
        {QStringLiteral("QrAuthScreen"), QStringLiteral("auth")},
        {QStringLiteral("KeysScreen"), QStringLiteral("keys")},
        {QStringLiteral("AddKeyScreen"), QStringLiteral("keys")},
        {QStringLiteral("KeyAddQrScreen"), QStringLiteral("keys")},
        {QStringLiteral("LocationsScreen"), QStringLiteral("locations")},
        {QStringLiteral("SettingsScreen"), QStringLiteral("settings")},
        {QStringLiteral("AboutScreen"), QStringLiteral("about")},
        {QStringLiteral("BetaVersionScreen"), QStringLiteral("beta_version")},
        {QStringLiteral("InviteFriendsScreen"), QStringLiteral("invite_friends")},
        {QStringLiteral("UsageStatsScreen"), QStringLiteral("usage_stats")},
        {QStringLiteral("MyDevicesScreen"), QStringLiteral("my_devices")},
        {QStringLiteral("SplitTunnelingScreen"), QStringLiteral("split_tunneling")},
        {QStringLiteral("SplitTunnelingSettingsScreen"), QStringLiteral("split_tunneling")},
        {QStringLiteral("SplitTunnelingAppListScreen"), QStringLiteral("split_tunneling")},
        {QStringLiteral("HomeScreen"), QStringLiteral("home")},
        {QStringLiteral("SetupScreen"), QStringLiteral("setup")},
    };
    const QString folder = folders.value(screen);
    if (folder.isEmpty())
        return {};
    return QUrl(QStringLiteral("qrc:/Kelvo/screens/") + folder + QLatin1Char('/') + screen + QStringLiteral(".qml"));
}
