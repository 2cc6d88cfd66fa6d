#include "app/app_shell.h"
#include "app/bootstrap.h"
#include "app/windows_startup_gate.h"
#include "core/router/app_router.h"
#include "presentation/providers/di/providers.h"
#include "presentation/providers/settings/settings_provider.h"
#include "presentation/providers/vpn/connection_provider.h"
#include "presentation/providers/vpn/vpn_keys_provider.h"
#include "window_items.h"

#include "connection_fixture.h"
#include "screen_window_fixture.h"
#include "screens/keys/marquee.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace {

QString vless(int n)
{
    return QStringLiteral("vless://"
                          "0b6f8c1e-4d2a-4a57-9a31-00000000000%1@s%1.example:443?security=reality&pbk="
                          "F7Zzs5evz6n6EPxLbf4h1HjcoNGD2B7ZA8So-Ok2-A0"
                          "&sid=01&sni=www.example.com&type=tcp#Germany%20%1")
        .arg(n);
}

// The key screens in the real window, offscreen, with the recording VPN service for the tunnel: taps on
// the items the user sees, and screenshots of the states in both languages.
class KeysWindowTest : public ScreenWindowFixture
{
protected:
    void SetUp() override
    {
        ScreenWindowFixture::SetUp();
        bootstrapShell();
        shell->attach(*container, 10);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shell->router()->location() == u"/auth"_qs && screen(); }, 5000));
    }

    VpnKeysNotifier &keys() { return container->vpnKeysProvider(); }

    static QQuickItem *child(QQuickItem *root, const char *objectName) { return window_items::named(root, objectName); }
    QQuickItem *card(const QString &keyId) const
    {
        QList<QQuickItem *> items;
        window_items::visualTree(screen(), items);
        for (QQuickItem *item : items)
            if (item->objectName() == QLatin1String("keyCard") && item->property("keyId").toString() == keyId)
                return item;
        return nullptr;
    }
    // The open alert: its window item carries the title and the buttons (the forbidden-version notice
    // waits hidden with its own).
    QQuickItem *alert(const QString &title) const
    {
        QList<QQuickItem *> items;
        window_items::visualTree(window()->contentItem(), items);
        for (QQuickItem *item : items)
            if (item->isVisible() && item->property("title").toString() == title && item->property("actions").isValid())
                return item;
        return nullptr;
    }
    QQuickItem *waitForAlert(const QString &title) const
    {
        QQuickItem *found = nullptr;
        return QTest::qWaitFor([&] { return (found = alert(title)) != nullptr; }, 5000) ? found : nullptr;
    }

    void click(QQuickItem *item)
    {
        ASSERT_TRUE(item);
        ASSERT_TRUE(item->isVisible());
        const QPoint p = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(window(), Qt::LeftButton, {}, p);
    }

    // The screen as it is now in English and in Russian; English again afterwards.
    void screenshots(const QString &state)
    {
        for (const QString lang : {u"ru"_qs, u"en"_qs}) {
            setLanguage(lang);
            saveScreenshot(state + u"_"_qs + lang);
        }
    }
};

// Paste a key, see it in the list, make another one the default, delete the connected one.
TEST_F(KeysWindowTest, PasteSeeMakeDefaultAndDelete)
{
    shell->router()->push(u"/keys"_qs);
    ASSERT_TRUE(waitForScreen(u"/keys"_qs));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return child(screen(), "keysEmpty") && child(screen(), "keysEmpty")->isVisible(); }, 3000));
    EXPECT_EQ(child(screen(), "keysMessage")->property("text").toString(), u"No keys added yet"_qs);
    screenshots(u"keys_empty"_qs);

    // "+" opens the ways of adding keys on top.
    click(child(screen(), "addKeyButton"));
    ASSERT_TRUE(waitForScreen(u"/auth"_qs));
    EXPECT_TRUE(shell->router()->canPop());

    // The add page: paste, then save. The first key leads straight home.
    shell->router()->push(u"/keys/add"_qs);
    ASSERT_TRUE(waitForScreen(u"/keys/add"_qs));
    QQuickItem *input = child(screen(), "keyInput");
    ASSERT_TRUE(input);
    QGuiApplication::clipboard()->setText(vless(1));
    click(child(screen(), "pasteButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return input->property("text").toString() == vless(1); }, 2000));
    EXPECT_EQ(child(screen(), "titleInput")->property("text").toString(), u"My VPN key"_qs);
    screenshots(u"add_key_page"_qs);
    click(child(screen(), "saveButton"));
    ASSERT_TRUE(waitForScreen(u"/home"_qs));
    ASSERT_EQ(keys().state().count(), 1);
    const QString first = keys().state().keys.at(0).id;
    EXPECT_EQ(keys().state().keys.at(0).title, u"My VPN key"_qs);

    // A further key, typed this time: the "keys added" notice first, then home.
    shell->router()->push(u"/keys/add"_qs);
    ASSERT_TRUE(waitForScreen(u"/keys/add"_qs));
    input = child(screen(), "keyInput");
    input->forceActiveFocus();
    input->setProperty("text", vless(2));
    click(child(screen(), "saveButton"));
    QQuickItem *added = waitForAlert(u"Keys added"_qs);
    ASSERT_TRUE(added);
    click(child(added, "action0"));
    ASSERT_TRUE(waitForScreen(u"/home"_qs));
    ASSERT_EQ(keys().state().count(), 2);
    const QString second = keys().state().keys.at(1).id;

    // Both in the list; the first is the default, the second can be made so.
    shell->router()->push(u"/keys"_qs);
    ASSERT_TRUE(waitForScreen(u"/keys"_qs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return card(first) && card(second); }, 3000));
    EXPECT_TRUE(card(first)->property("isDefault").toBool());
    click(child(card(second), "defaultKeyButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return keys().state().defaultKeyId == second; }, 2000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return card(second)->property("isDefault").toBool(); }, 2000));
    EXPECT_EQ(child(card(second), "defaultKeyButton")->property("text").toString(), u"default"_qs);
    EXPECT_EQ(child(card(first), "defaultKeyButton")->property("text").toString(), u"set as default"_qs);

    // Connected on the first: its lamp is green with the address, the other's red.
    await(container->connectionProvider().connect(keys().state().keys.at(0)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return card(first)->property("isConnected").toBool(); }, 2000));
    EXPECT_EQ(child(card(first), "lamp")->property("color").value<QColor>(), QColor(u"#2FFF82"_qs));
    EXPECT_EQ(child(card(first), "lampText")->property("text").toString(), u"s1.example:443"_qs);
    EXPECT_EQ(child(card(second), "lamp")->property("color").value<QColor>(), QColor(u"#FF0000"_qs));
    EXPECT_EQ(child(card(second), "lampText")->property("text").toString(), u"disconnected"_qs);
    screenshots(u"keys_connected"_qs);

    // A title wider than the card scrolls with its period; a short one stands still.
    QQuickItem *shortTitle = child(card(first), "keyTitle");
    EXPECT_FALSE(shortTitle->property("scrolling").toBool());
    VpnKey renamed = keys().state().keys.at(1);
    renamed.title = u"Netherlands Amsterdam premium subscription key for the whole family"_qs;
    await(keys().updateKey(renamed));
    QQuickItem *longTitle = child(card(second), "keyTitle");
    ASSERT_TRUE(QTest::qWaitFor([&] { return longTitle->property("scrolling").toBool(); }, 2000));
    const qreal textWidth = child(longTitle, "marqueeText")->width();
    EXPECT_EQ(longTitle->property("period").toInt(), Marquee::period(textWidth));
    EXPECT_TRUE(QTest::qWaitFor([&] { return longTitle->property("offset").toReal() < 0; }, 2000));
    screenshots(u"keys_long_title"_qs);

    // Deleting the connected key: the settings button opens its page; "delete" asks to disconnect
    // first. Declined once (in Russian, for the screenshot), then accepted.
    click(child(card(first), "keySettingsButton"));
    ASSERT_TRUE(waitForScreen(u"/keys/"_qs + first));
    EXPECT_EQ(child(screen(), "keyInput")->property("text").toString(), vless(1));
    EXPECT_FALSE(child(screen(), "pasteButton")->isVisible());
    screenshots(u"edit_key_page"_qs);
    for (const QString lang : {u"ru"_qs, u"en"_qs}) {
        setLanguage(lang);
        click(child(screen(), "deleteButton"));
        const QString title = lang == u"ru"_qs ? u"Внимание"_qs : u"Warning"_qs;
        QQuickItem *warning = waitForAlert(title);
        ASSERT_TRUE(warning);
        saveScreenshot(u"keys_delete_dialog_"_qs + lang);
        click(child(warning, "action1")); // "not disconnect"
        ASSERT_TRUE(QTest::qWaitFor([&] { return !alert(title); }, 2000));
    }
    EXPECT_EQ(vpn->disconnects, 0);
    click(child(screen(), "deleteButton"));
    QQuickItem *warning = waitForAlert(u"Warning"_qs);
    ASSERT_TRUE(warning);
    click(child(warning, "action0")); // "disconnect"
    QQuickItem *confirm = waitForAlert(u"Delete this key?"_qs);
    ASSERT_TRUE(confirm);
    EXPECT_EQ(vpn->disconnects, 1);
    click(child(confirm, "action0")); // "Yes, delete"
    ASSERT_TRUE(waitForScreen(u"/keys"_qs));
    ASSERT_EQ(keys().state().count(), 1);
    EXPECT_EQ(keys().state().keys.at(0).id, second);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !card(first) && card(second); }, 2000));
}

} // namespace
