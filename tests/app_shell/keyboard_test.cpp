#include "core/router/app_router.h"
#include "core/router/routes.h"
#include "window_items.h"

#include "connection_fixture.h"
#include "screen_window_fixture.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace {

// The keys screen and its add page with the keyboard alone, in the real window (offscreen).
class KeyboardPassTest : public ScreenWindowFixture
{
protected:
    void SetUp() override
    {
        ScreenWindowFixture::SetUp();
        bootstrapShell();
        ASSERT_TRUE(await(container->vpnKeysProvider().addKey(
            QStringLiteral("vless://"
                           "0b6f8c1e-4d2a-4a57-9a31-000000000001@s1.example:443?security=reality&pbk="
                           "F7Zzs5evz6n6EPxLbf4h1HjcoNGD2B7ZA8So-Ok2-A0&sid=01"
                           "&sni=www.example.com&type=tcp#Germany%201"))));
        shell->attach(*container, 10);
        ASSERT_TRUE(waitFor(AppRoutes::home()));
        shell->window()->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(shell->window()));
    }

    bool waitFor(const QString &location) { return waitForScreen(location); }
    // The dotted mark of the control holding the focus is on screen.
    bool focusShown() const
    {
        QQuickItem *focused = window()->activeFocusItem();
        if (!focused || !focused->property("visualFocus").toBool())
            return false;
        QList<QQuickItem *> items;
        window_items::visualTree(focused->parentItem(), items);
        for (QQuickItem *item : items)
            if ((item->objectName() == QLatin1String("focusMark") && item->isVisible())
                || item->property("outlined").toBool())
                return true;
        return false;
    }
    void type(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(window(), c.toLatin1());
        QCoreApplication::processEvents();
    }
};

// Keys → settings of the key (Tab, Enter) → its title edited → Esc back; "+" → the ways of adding →
// "enter key manually" → a link typed into its field → Esc, Esc back to the keys.
TEST_F(KeyboardPassTest, KeysScreenAndItsAddPageByKeyboardAlone)
{
    shell->router()->push(AppRoutes::keys());
    ASSERT_TRUE(waitFor(AppRoutes::keys()));
    const QString keyId = container->vpnKeysProvider().state().keys.first().id;

    ASSERT_TRUE(QTest::qWaitFor([&] { return find("keySettingsButton") != nullptr; }, 3000));
    ASSERT_TRUE(tabTo(find("keySettingsButton")));
    EXPECT_TRUE(focusShown());
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor(AppRoutes::keyDetailsPath(keyId)));

    QQuickItem *title = find("titleInput");
    ASSERT_TRUE(title);
    ASSERT_TRUE(tabTo(title));
    key(Qt::Key_End);
    type(QStringLiteral(" x"));
    EXPECT_TRUE(title->property("text").toString().endsWith(QStringLiteral(" x")));

    key(Qt::Key_Escape);
    ASSERT_TRUE(waitFor(AppRoutes::keys()));

    ASSERT_TRUE(tabTo(find("addKeyButton")));
    EXPECT_TRUE(focusShown());
    key(Qt::Key_Space);
    ASSERT_TRUE(waitFor(AppRoutes::auth()));
    ASSERT_TRUE(tabTo(find("manualKeyButton")));
    key(Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_TRUE(waitFor(AppRoutes::addKey()));

    // From the title on, Tab goes into the link field (a tab is no part of a link) and on out of it.
    QQuickItem *link = find("keyInput");
    ASSERT_TRUE(link);
    ASSERT_TRUE(tabTo(find("titleInput")));
    key(Qt::Key_Tab);
    ASSERT_TRUE(link->hasActiveFocus());
    type(QStringLiteral("vless://abc"));
    EXPECT_EQ(link->property("text").toString(), QStringLiteral("vless://abc"));
    key(Qt::Key_Tab);
    EXPECT_FALSE(link->hasActiveFocus());
    EXPECT_EQ(link->property("text").toString(), QStringLiteral("vless://abc"));
    EXPECT_TRUE(focusShown()) << "the next stop is a button";

    key(Qt::Key_Escape);
    ASSERT_TRUE(waitFor(AppRoutes::auth()));
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitFor(AppRoutes::keys()));
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitFor(AppRoutes::home()));
    // The first page has nowhere to go back to.
    key(Qt::Key_Escape);
    EXPECT_EQ(shell->router()->location(), AppRoutes::home());
}

// A click anywhere in the link field's four-line frame puts the typing there, not in the title.
TEST_F(KeyboardPassTest, AClickLowInTheLinkFrameTypesIntoTheLink)
{
    shell->router()->push(AppRoutes::addKey());
    ASSERT_TRUE(waitFor(AppRoutes::addKey()));
    QQuickItem *title = find("titleInput");
    QQuickItem *link = find("keyInput");
    ASSERT_TRUE(title && link);
    QTest::mouseClick(window(), Qt::LeftButton, {}, title->mapToScene(QPointF(10, title->height() / 2)).toPoint());
    ASSERT_TRUE(title->hasActiveFocus());
    const QString titleText = title->property("text").toString();
    // The frame is the link's box (the sunken frame around the scrolling area).
    QQuickItem *frame = link->parentItem()->parentItem()->parentItem();
    ASSERT_GE(frame->height(), 60);
    QTest::mouseClick(window(), Qt::LeftButton, {},
                      frame->mapToScene(QPointF(frame->width() / 2, frame->height() - 6)).toPoint());
    EXPECT_TRUE(link->hasActiveFocus());
    type(QStringLiteral("abc"));
    EXPECT_EQ(link->property("text").toString(), QStringLiteral("abc"));
    EXPECT_EQ(title->property("text").toString(), titleText);
}

} // namespace
