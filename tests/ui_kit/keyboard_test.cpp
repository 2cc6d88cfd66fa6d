#include "app_svg.h"
#include "kit_test_support.h"
#include "svg_image.h"

#include <QAccessible>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QTextLayout>

namespace {

struct KeyCase {
    const char *type;
    const char *extra; // further properties the control needs
    QAccessible::Role role;
    const char *name; // what a screen reader calls it
};

void PrintTo(const KeyCase &c, std::ostream *os) { *os << c.type; }

class ControlKeyboardTest : public UiTest, public ::testing::WithParamInterface<KeyCase>
{
protected:
    // The item that takes the keyboard's focus for `control`: the control itself or its press area.
    static QQuickItem *focusTarget(QQuickItem *control)
    {
        if (control->activeFocusOnTab())
            return control;
        QList<QQuickItem *> stack = control->childItems();
        while (!stack.isEmpty()) {
            QQuickItem *item = stack.takeFirst();
            if (item->activeFocusOnTab())
                return item;
            stack.append(item->childItems());
        }
        return nullptr;
    }
    static bool marked(QQuickItem *control)
    {
        QList<QQuickItem *> stack = control->childItems();
        while (!stack.isEmpty()) {
            QQuickItem *item = stack.takeFirst();
            if ((item->objectName() == QLatin1String("focusMark") && item->isVisible())
                || item->property("outlined").toBool())
                return true;
            stack.append(item->childItems());
        }
        return false;
    }
};

} // namespace

// Tab reaches the control and marks it, Space and Enter each tap once (a held key taps once), a click
// neither marks it nor takes the focus, and a screen reader sees a button with a name.
TEST_P(ControlKeyboardTest, TabMarksAndSpaceOrEnterTapsOnce)
{
    const KeyCase c = GetParam();
    ASSERT_TRUE(load(QByteArray("import QtQuick\nimport Kelvo.Controls\nItem {\n property int taps: 0\n ") + c.type
                     + " { objectName: \"control\"; x: 20; y: 20; width: 120; height: 50; action: () => taps++; "
                     + c.extra + " }\n}\n"));
    view->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    QQuickItem *control = item("control");
    QQuickItem *target = focusTarget(control);
    ASSERT_TRUE(target) << "nothing in it takes the keyboard's focus";

    QTest::mouseClick(view.get(), Qt::LeftButton, {}, centreOf(control));
    EXPECT_EQ(root->property("taps").toInt(), 1);
    EXPECT_FALSE(target->hasActiveFocus()) << "a click takes no focus";
    QTest::mouseMove(view.get(), QPoint(380, 290)); // the pointer's own outline goes with it
    EXPECT_FALSE(marked(control));

    QTest::keyClick(view.get(), Qt::Key_Tab);
    ASSERT_TRUE(target->hasActiveFocus());
    EXPECT_TRUE(marked(control));

    QTest::keyClick(view.get(), Qt::Key_Space);
    EXPECT_EQ(root->property("taps").toInt(), 2);
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_EQ(root->property("taps").toInt(), 3);
    QTest::keyClick(view.get(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(root->property("taps").toInt(), 4);
    // Auto-repeat of a held Enter does not tap again.
    QTest::sendKeyEvent(QTest::Press, view.get(), Qt::Key_Return, QString(), Qt::NoModifier);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QCoreApplication::sendEvent(view.get(), &repeat);
    QTest::sendKeyEvent(QTest::Release, view.get(), Qt::Key_Return, QString(), Qt::NoModifier);
    EXPECT_EQ(root->property("taps").toInt(), 5);

    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(target);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), c.role);
    EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromUtf8(c.name));
}

INSTANTIATE_TEST_SUITE_P(
    Controls, ControlKeyboardTest,
    ::testing::Values(KeyCase{"PixelActionButton", "text: \"connect\"", QAccessible::Button, "connect"},
                      KeyCase{"PixelDashboardButton", "text: \"plan\"", QAccessible::Button, "plan"},
                      KeyCase{"SupportButton", "text: \"support\"", QAccessible::Button, "support"},
                      KeyCase{"UpdateClientButton", "", QAccessible::Button, "update VPN client"},
                      KeyCase{"SheetActionButton", "text: \"sort\"", QAccessible::Button, "sort"},
                      KeyCase{"PixelButton", "accessibleName: \"key settings\"", QAccessible::Button, "key settings"},
                      KeyCase{"PixelIconButton", "icon: AppSvg.refresh; accessibleName: \"refresh\"",
                              QAccessible::Button, "refresh"},
                      KeyCase{"PixelCheckbox", "accessibleName: \"remember\"", QAccessible::Button, "remember"},
                      KeyCase{"SettingItem", "text: \"English\"", QAccessible::Button, "English"}),
    [](const auto &info) { return std::string(info.param.type); });

using InactiveControlTest = UiTest;

// A button that cannot act is left out of the tab chain, so Tab passes it to the next one; the title
// bar's back button without a way back is one.
TEST_F(InactiveControlTest, TabSkipsAButtonThatCannotAct)
{
    ASSERT_TRUE(
        load("import QtQuick\nimport Kelvo.Controls\nItem {\n property int taps: 0\n"
             " PixelActionButton { objectName: \"noAction\"; x: 10; y: 10; width: 200; height: 50; text: \"a\" }\n"
             " PixelActionButton { objectName: \"busy\"; x: 10; y: 70; width: 200; height: 50; text: \"b\";"
             "   loading: true; action: () => taps++ }\n"
             " ScreenTitleBar { objectName: \"bar\"; y: 130; width: 393; title: \"About\" }\n"
             " PixelActionButton { objectName: \"live\"; x: 10; y: 220; width: 200; height: 50; text: \"c\";"
             "   action: () => taps++ }\n}\n"));
    view->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    QTest::keyClick(view.get(), Qt::Key_Tab);
    QQuickItem *focused = view->activeFocusItem();
    ASSERT_TRUE(focused);
    EXPECT_TRUE(item("live")->isAncestorOf(focused)) << focused->metaObject()->className();
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_EQ(root->property("taps").toInt(), 1);
}

// A drawing keeps its own proportions in a box of others: the close cross (14 by 12) in a 16 by 16
// box is 16 by 13, centred, not stretched to a square.
TEST(SvgImageProportions, DrawingIsFittedAndCentredNotStretched)
{
    struct Case {
        QString svg;
        QSize box;
        QRect drawn; // the opaque pixels' bounds
    };
    const Case cases[] = {
        {AppSvg::close(), QSize(16, 16), QRect(0, 1, 16, 13)},
        {AppSvg::close(), QSize(14, 12), QRect(0, 0, 14, 12)},
        {AppSvg::refreshDark(), QSize(18, 18), QRect(2, 0, 14, 18)},
        {AppSvg::filter(), QSize(24, 24), QRect(0, 1, 24, 22)},
    };
    for (const Case &c : cases) {
        const QImage image = SvgImage::render(c.svg, c.box);
        QRect bounds;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).alpha() > 0)
                    bounds |= QRect(x, y, 1, 1);
        // The cross and the arrows touch every edge of their own grid; the funnel's grid has an empty
        // right column, so only its height and its left edge are exact.
        EXPECT_EQ(bounds.top(), c.drawn.top()) << c.box.width() << "x" << c.box.height();
        EXPECT_EQ(bounds.height(), c.drawn.height()) << c.box.width() << "x" << c.box.height();
        EXPECT_EQ(bounds.left(), c.drawn.left()) << c.box.width() << "x" << c.box.height();
        EXPECT_LE(bounds.width(), c.drawn.width()) << c.box.width() << "x" << c.box.height();
        EXPECT_GE(bounds.width(), c.drawn.width() - 2) << c.box.width() << "x" << c.box.height();
    }
}

using FlagImageTest = UiTest;

// A flag that is there but does not decode shows the map, as a missing one does; a good flag shows
// itself.
TEST_F(FlagImageTest, UndecodableOrMissingFlagShowsTheMap)
{
    ASSERT_TRUE(load("import QtQuick\nimport Kelvo.Controls\nItem {\n"
                     " FlagImage { objectName: \"broken\"; width: 36; height: 36; asset: \"assets/flags_circle/"
                     "Undecodable.webp\" }\n"
                     " FlagImage { objectName: \"missing\"; y: 40; width: 36; height: 36; asset: \"assets/flags_circle/"
                     "Atlantis.webp\" }\n"
                     " FlagImage { objectName: \"good\"; y: 80; width: 36; height: 36; asset: \"assets/flags_circle/"
                     "Albania.webp\" }\n}\n"));
    auto fallback = [](QQuickItem *flag) {
        auto *map = flag->findChild<QQuickItem *>(QStringLiteral("flagFallback"));
        return map && map->isVisible() && map->property("status").toInt() == 1 /* Image.Ready */;
    };
    ASSERT_TRUE(QFile::exists(QStringLiteral(":/assets/flags_circle/Undecodable.webp")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return fallback(item("broken")); }, 2000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return fallback(item("missing")); }, 2000));
    EXPECT_EQ(item("good")->property("status").toInt(), 1);
    EXPECT_FALSE(fallback(item("good")));
}

// The pixel font draws "fi" as two glyphs: its ligature made the sheet's "filter" read "Alter".
TEST(PixelFont, DrawsNoLigatures)
{
    KelvoUi::installFonts();
    for (const QFont::Weight weight : {QFont::Normal, QFont::Medium, QFont::Bold}) {
        QFont font(QStringLiteral("kelvo"));
        font.setPixelSize(16);
        font.setWeight(weight);
        QTextLayout layout(QStringLiteral("filter fi ffi fl"), font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        qsizetype glyphs = 0;
        for (const QGlyphRun &run : layout.glyphRuns())
            glyphs += run.glyphIndexes().size();
        EXPECT_EQ(glyphs, 16) << "weight " << int(weight);
    }
}
