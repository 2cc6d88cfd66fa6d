// Titles come from links, subscriptions and the account: whatever they hold, the window shows them as
// text. Markup in one fetches nothing, and a bidirectional control cannot turn it around on screen.

#include "core/router/app_router.h"
#include "core/router/routes.h"
#include "presentation/providers/vpn/vpn_keys_provider.h"
#include "window_items.h"

#include "screen_window_fixture.h"

#include <QQuickItem>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>

namespace {

class OutsideTextWindowTest : public ScreenWindowFixture
{};

TEST_F(OutsideTextWindowTest, NoScreenFetchesOrReversesWhatATitleHolds)
{
    QTcpServer peer; // where the markup points
    ASSERT_TRUE(peer.listen(QHostAddress::LocalHost));
    int requests = 0;
    QObject::connect(&peer, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *s = peer.nextPendingConnection()) {
            ++requests;
            s->deleteLater();
        }
    });
    const QString markup = QStringLiteral("<img src=\"http://127.0.0.1:%1/t.png\"><b>Zork</b>").arg(peer.serverPort());
    const QString reversed = QString(QChar(0x202E)) + QStringLiteral("kroZ") + QChar(0x2066);
    const QString serverTitle = markup + reversed;

    bootstrapShell();
    const QString link = QStringLiteral("vless://0b6f8c1e-4d2a-4a57-9a31-000000000001@s1.example:443?security=reality"
                                        "&pbk=pk&sid=01&sni=www.example.com&type=tcp#")
                         + QString::fromLatin1(QUrl::toPercentEncoding(serverTitle));
    ASSERT_TRUE(await(container->vpnKeysProvider().addKey(link, markup + reversed + QStringLiteral(" [tag]"))));
    const QString keyId = container->vpnKeysProvider().state().keys.first().id;
    shell->attach(*container, 10);
    ASSERT_TRUE(waitForScreen(AppRoutes::home()));

    int screensShowingTheTitle = 0;
    for (const QString &route : {AppRoutes::home(), AppRoutes::keys(), AppRoutes::keyDetailsPath(keyId),
                                 AppRoutes::locations(), AppRoutes::setup()}) {
        if (route != AppRoutes::home()) {
            shell->router()->push(route);
            ASSERT_TRUE(waitForScreen(route)) << route.toStdString();
        }
        QTest::qWait(300); // an image the markup asked for would be on its way by now
        QList<QQuickItem *> items;
        window_items::visualTree(window()->contentItem(), items);
        bool shown = false;
        for (QQuickItem *item : items) {
            const QString text = item->property("text").toString();
            shown = shown || text.contains(QStringLiteral("<img"));
            for (const QChar c : text)
                EXPECT_FALSE(c.unicode() == 0x202E || c.unicode() == 0x2066)
                    << route.toStdString() << " shows a bidirectional control in " << item->objectName().toStdString();
        }
        screensShowingTheTitle += shown ? 1 : 0;
        if (route != AppRoutes::home())
            shell->router()->pop();
    }
    QTest::qWait(200);
    EXPECT_EQ(requests, 0) << "a title made the window fetch its markup";
    // The title is on the screens, as the text it is.
    EXPECT_GE(screensShowingTheTitle, 2);
}

} // namespace
