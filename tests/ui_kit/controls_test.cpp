/*
 * Loads small QML scenes, drives the controls in them with simulated mouse and keyboard input, and
 * checks the outcome through item properties and rendered pixels. Scene callbacks write to
 * properties on the root item, such as a tap counter, which is how a test sees that a control
 * fired. Each scene test loads first, then looks items up by objectName, then sends input. Plain
 * tests among them check dash geometry and SVG rendering directly, with no scene.
 */
#include "app_svg.h"
#include "dashed_border_painter.h"
#include "kit_test_support.h"
#include "svg_image.h"

namespace {

// Compared exactly against the button's corner pixel: the dark one while pressed, the light one at
// rest.
const QColor kOuterDark(0x26, 0x26, 0x26);
const QColor kLight(0xF0, 0xF0, 0xF0);

struct ButtonCase {
    // Pasted into the scene as the QML type and reused as the test's suffix, so it has to be a
    // valid name in both and unique among the rows.
    const char *type;
    const char *extra;      // further properties the control needs
    QColor pressedTopLeft;  // pixel (0,0) while pressed
    QColor releasedTopLeft; // pixel (0,0) at rest
};

void PrintTo(const ButtonCase &c, std::ostream *os) { *os << c.type; }

class PressCycleTest : public UiTest, public ::testing::WithParamInterface<ButtonCase>
{};

// Builds a scene with one button whose action counts on the root. The extra text goes last, after
// a semicolon, so an empty string still leaves valid QML. The button ends at (140, 70) inside a
// 393 by 300 root, which leaves room to slide off it and stay within the scene.
QByteArray buttonScene(const ButtonCase &c)
{
    return QByteArray(
               "import QtQuick\nimport Kelvo.Controls\nItem {\n width: 393; height: 300\n property int taps: 0\n ")
           + c.type + " { objectName: \"button\"; x: 20; y: 20; width: 120; height: 50; action: () => taps++; "
           + c.extra + " }\n}\n";
}

} // namespace

// Down shows the pressed look at once, release inside taps once, sliding off cancels without a tap.
TEST_P(PressCycleTest, PressReleaseAndSlideOff)
{
    const ButtonCase c = GetParam();
    ASSERT_TRUE(load(buttonScene(c)));
    QQuickItem *button = item("button");
    const QPoint inside = centreOf(button);

    // The resting colour is checked before any input, so the later change can only come from the
    // press.
    EXPECT_EQ(pixel(button, 0, 0), c.releasedTopLeft);
    QTest::mousePress(view.get(), Qt::LeftButton, {}, inside);
    EXPECT_TRUE(button->property("pressed").toBool());
    EXPECT_EQ(pixel(button, 0, 0), c.pressedTopLeft);
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, inside);
    EXPECT_FALSE(button->property("pressed").toBool());
    EXPECT_EQ(root->property("taps").toInt(), 1);
    EXPECT_EQ(pixel(button, 0, 0), c.releasedTopLeft);

    QTest::mousePress(view.get(), Qt::LeftButton, {}, inside);
    // Goes 60 pixels past the right and bottom edges. For the 120 by 50 button that is (180, 110)
    // in its own coordinates and (200, 130) in the scene. The press has to be cancelled by this
    // move, before the button is released.
    QTest::mouseMove(view.get(), at(button, button->width() + 60, button->height() + 60));
    EXPECT_FALSE(button->property("pressed").toBool());
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, at(button, button->width() + 60, button->height() + 60));
    // Still the one tap from the first cycle.
    EXPECT_EQ(root->property("taps").toInt(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, PressCycleTest,
    ::testing::Values(
        // The action button's rest frame has no top/left outer edge: its inner light edge shows there.
        ButtonCase{"PixelActionButton", "text: \"connect\"", kOuterDark, kLight},
        ButtonCase{"PixelDashboardButton", "text: \"plan\"", kOuterDark, kLight},
        ButtonCase{"SupportButton", "text: \"support\"", kOuterDark, kLight},
        ButtonCase{"UpdateClientButton", "", kOuterDark, kLight},
        ButtonCase{"SheetActionButton", "text: \"sort\"; faceColor: \"white\"", kOuterDark, kLight},
        ButtonCase{"PixelButton", "", kOuterDark, kLight},
        ButtonCase{"PixelIconButton", "icon: AppSvg.refresh", kOuterDark, kLight}),
    [](const auto &info) { return std::string(info.param.type); });

using ActionButtonTest = UiTest;

// Without a callback the label is grey and a press neither sinks the button nor fires; while loading
// only the ring shows and taps are ignored.
TEST_F(ActionButtonTest, DisabledAndLoadingNeverFire)
{
    // The three buttons differ in one respect each: the first has no action, the second has one
    // but is loading, and the third has one and is ready. They do not overlap, so a click reaches
    // just one of them.
    ASSERT_TRUE(
        load("import QtQuick\nimport Kelvo.Controls\nItem {\n property int taps: 0\n"
             " PixelActionButton { objectName: \"noAction\"; x: 10; y: 10; width: 200; height: 50; text: \"save\" }\n"
             " PixelActionButton { objectName: \"loading\"; x: 10; y: 100; width: 200; height: 50; text: \"save\";"
             "   loading: true; action: () => taps++ }\n"
             " PixelActionButton { objectName: \"enabled\"; x: 10; y: 200; width: 200; height: 50; text: \"save\";"
             "   action: () => taps++ }\n}\n"));
    QQuickItem *noAction = item("noAction");
    QQuickItem *loading = item("loading");
    QQuickItem *enabled = item("enabled");

    // Relies on the control giving its text item the objectName "label"; renaming it there makes
    // this return null.
    auto labelOf = [](QQuickItem *button) { return button->findChild<QQuickItem *>(QStringLiteral("label")); };
    EXPECT_EQ(labelOf(noAction)->property("color").value<QColor>(), QColor(0x7E, 0x7E, 0x7E));
    EXPECT_EQ(labelOf(enabled)->property("color").value<QColor>(), QColor(0x30, 0x30, 0x30));
    EXPECT_FALSE(labelOf(loading)->isVisible());

    for (QQuickItem *button : {noAction, loading}) {
        QTest::mousePress(view.get(), Qt::LeftButton, {}, centreOf(button));
        EXPECT_FALSE(button->property("pressed").toBool());
        EXPECT_EQ(pixel(button, 0, 0), kLight) << "stays raised";
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, centreOf(button));
    }
    // Only the loading button could have raised this count. For the button without a callback, the
    // pressed flag and the raised corner checked above are the evidence.
    EXPECT_EQ(root->property("taps").toInt(), 0);

    // Loading ends: the same button fires again.
    loading->setProperty("loading", false);
    // Proves that the action was wired up all along and that only the loading flag held it back.
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, centreOf(loading));
    EXPECT_EQ(root->property("taps").toInt(), 1);
}

using TextFieldTest = UiTest;

// The limit is 64 characters. One more has to leave the text as it was and must not call
// changeCallback either.
TEST_F(TextFieldTest, SixtyFifthCharacterIsDroppedSilently)
{
    ASSERT_TRUE(load("import QtQuick\nimport Kelvo.Controls\nItem {\n property var seen: []\n"
                     " PixelTextField { objectName: \"field\"; x: 10; y: 10; width: 360;"
                     "   changeCallback: (t) => seen.push(t) }\n}\n"));
    QQuickItem *field = item("field");
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, at(field, 300, 25)); // anywhere on the field focuses it
    auto *input = field->findChild<QQuickItem *>(QStringLiteral("input"));
    ASSERT_TRUE(input->hasActiveFocus());

    const QString sixtyFour(64, QLatin1Char('a'));
    typeText(sixtyFour);
    EXPECT_EQ(input->property("text").toString(), sixtyFour);
    const int changes = root->property("seen").toList().size();
    // One callback per typed character, so 64 keystrokes give 64 entries.
    EXPECT_EQ(changes, 64);
    typeText(QStringLiteral("b"));
    EXPECT_EQ(input->property("text").toString(), sixtyFour);
    EXPECT_EQ(root->property("seen").toList().size(), changes);
    // The last entry is the full text, which shows that the callback receives the whole content
    // and not just the new character.
    EXPECT_EQ(root->property("seen").toList().last().toString(), sixtyFour);
}

using CheckboxTest = UiTest;

// The checkbox does not toggle itself: a tap only calls the action, and the tick appears once the
// owner sets checked.
TEST_F(CheckboxTest, TapReportsButLeavesTheFlagToTheOwner)
{
    ASSERT_TRUE(
        load("import QtQuick\nimport Kelvo.Controls\nItem {\n property int taps: 0\n"
             " PixelCheckbox { objectName: \"box\"; x: 10; y: 10; checked: false; action: () => taps++ }\n}\n"));
    QQuickItem *box = item("box");
    auto *tick = box->findChild<QQuickItem *>(QStringLiteral("tick"));
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, at(box, 2, 2)); // a corner counts too
    EXPECT_EQ(root->property("taps").toInt(), 1);
    EXPECT_FALSE(box->property("checked").toBool());
    EXPECT_FALSE(tick->isVisible());
    box->setProperty("checked", true);
    EXPECT_TRUE(tick->isVisible());
}

// Dashes are 2 long with gaps of 3, so they start every 5 units. On a width of 7 they cover 0 to 2
// and 5 to 7; on a height of 4 only 0 to 2 fits, as the next would start at 5. On a width of 6 the
// second dash is cut to 5 to 6. The last check reads it at index 2, so it also depends on the
// order in which dashes are returned.
TEST(DashedBorderGeometry, SevenPixelWideChildGetsTwoDashesPerHorizontalEdge)
{
    const QList<QLineF> lines = DashedBorderPainter::dashes(7, 4);
    QList<QLineF> top, bottom, left, right;
    for (const QLineF &l : lines) {
        // Horizontal edges are sorted out first because a top or bottom dash that starts in the
        // corner also has x1 == 0 and would otherwise count as left. Anything unmatched falls into
        // right, where the exact comparison exposes a stray line.
        if (l.y1() == 0 && l.y2() == 0)
            top << l;
        else if (l.y1() == 4 && l.y2() == 4)
            bottom << l;
        else if (l.x1() == 0)
            left << l;
        else
            right << l;
    }
    EXPECT_EQ(top, (QList<QLineF>{QLineF(0, 0, 2, 0), QLineF(5, 0, 7, 0)}));
    EXPECT_EQ(bottom, (QList<QLineF>{QLineF(0, 4, 2, 4), QLineF(5, 4, 7, 4)}));
    EXPECT_EQ(left, (QList<QLineF>{QLineF(0, 0, 0, 2)}));
    EXPECT_EQ(right, (QList<QLineF>{QLineF(7, 0, 7, 2)}));
    // The last dash is clamped to the box.
    EXPECT_EQ(DashedBorderPainter::dashes(6, 1).at(2), QLineF(5, 0, 6, 0));
}

using DashedBorderTest = UiTest;

// Nothing is drawn until the pointer enters; then 2-pixel dashes with 3-pixel gaps appear.
TEST_F(DashedBorderTest, OutlineFollowsThePointer)
{
    ASSERT_TRUE(load("import QtQuick\nimport Kelvo.Controls\nItem {\n"
                     " DashedBorder { objectName: \"border\"; x: 20; y: 20; width: 7; height: 20;"
                     "   Rectangle { width: 7; height: 20; color: \"white\" } }\n}\n"));
    QQuickItem *border = item("border");
    // A threshold on the 0 to 255 lightness scale, enough to tell the outline from what lies
    // around it without fixing its exact colour.
    auto dark = [](const QColor &c) { return c.lightness() < 60; };
    // Parks the pointer away from the border so that the starting state does not depend on where
    // it was before.
    QTest::mouseMove(view.get(), QPoint(200, 200));
    QImage image = grab();
    for (int x = 0; x <= 7; ++x)
        EXPECT_FALSE(dark(image.pixelColor(at(border, x, 0)))) << "no outline at x=" << x;

    QTest::mouseMove(view.get(), centreOf(border));
    EXPECT_TRUE(border->property("hovered").toBool());
    image = grab();
    // Dashes from 0 to 2 and from 5 to 7 fill pixels 0, 1, 5 and 6.
    const bool expected[] = {true, true, false, false, false, true, true};
    for (int x = 0; x < 7; ++x) {
        EXPECT_EQ(dark(image.pixelColor(at(border, x, 0))), expected[x]) << "top x=" << x;
        // The child fills rows 0 to 19, so the bottom outline at row 20 lies just below it.
        EXPECT_EQ(dark(image.pixelColor(at(border, x, 20))), expected[x]) << "bottom x=" << x;
    }
    QTest::mouseMove(view.get(), QPoint(200, 200));
    EXPECT_FALSE(border->property("hovered").toBool());
}

// Bar i lights when n >= i: 2 lights the two shortest bars, 0 none, 4 and more all.
TEST(AppSvgSignal, LoadingLightsTheShortestBars)
{
    const QColor lit(0x26, 0x15, 0x6B), unlit(0x73, 0x73, 0x73);
    // Renders the icon at 16 by 16 and takes one pixel from each bar, left to right. Row 13 is low
    // enough to hit even the shortest bar.
    auto barColours = [](const QString &svg) {
        const QImage image = SvgImage::render(svg, QSize(16, 16));
        QList<QColor> colours;
        for (int x : {1, 5, 9, 13})
            colours << image.pixelColor(x, 13).toRgb();
        return colours;
    };
    struct Case {
        int n;
        QList<QColor> colours;
    };
    // The count of 9 checks that values beyond the four bars simply light them all.
    const Case cases[] = {{0, {unlit, unlit, unlit, unlit}},
                          {1, {lit, unlit, unlit, unlit}},
                          {2, {lit, lit, unlit, unlit}},
                          {4, {lit, lit, lit, lit}},
                          {9, {lit, lit, lit, lit}}};
    for (const Case &c : cases)
        EXPECT_EQ(barColours(AppSvg::signalLoading(c.n)), c.colours) << "n=" << c.n;
    // Index 3 is the row for n = 4, so inserting or reordering cases above has to update it.
    EXPECT_EQ(barColours(AppSvg::signalFull()), cases[3].colours);
}

// The chevron is the given path: mirrored it points left (its flat back edge moves to the right).
TEST(AppSvgChevron, MirroringMovesTheBackEdge)
{
    const QImage plain = SvgImage::render(AppSvg::chevron(), QSize(7, 12));
    // The last argument mirrors the image. At a width of 7, column x moves to 6 - x, so the back
    // edge goes from column 0 to column 6.
    const QImage mirrored = SvgImage::render(AppSvg::chevron(), QSize(7, 12), {}, true);
    EXPECT_EQ(plain.pixelColor(0, 11).alpha(), 255);
    EXPECT_EQ(plain.pixelColor(6, 11).alpha(), 0);
    EXPECT_EQ(mirrored.pixelColor(6, 11).alpha(), 255);
    EXPECT_EQ(mirrored.pixelColor(6, 6).alpha(), 255);
    // The tip may cover its pixel only partly, so more than half opaque is enough here, whereas
    // the flat back edge has to be fully opaque.
    EXPECT_GT(mirrored.pixelColor(0, 6).alpha(), 128) << "the tip points left";
    EXPECT_EQ(mirrored.pixelColor(0, 1).alpha(), 0);
}

using SettingItemTest = UiTest;

// The label is outlined while the row is selected or hovered; a tap anywhere on the row reports.
TEST_F(SettingItemTest, OutlineWhileSelectedOrHoveredAndWholeRowTaps)
{
    ASSERT_TRUE(load("import QtQuick\nimport Kelvo.Controls\nItem {\n property int taps: 0\n"
                     " SettingItem { objectName: \"plain\"; x: 0; y: 0; text: \"English\"; action: () => taps++ }\n"
                     " SettingItem { objectName: \"chosen\"; x: 0; y: 100; text: \"Русский\"; selected: true }\n}\n"));
    QQuickItem *plain = item("plain");
    QQuickItem *chosen = item("chosen");
    auto outlined = [](QQuickItem *row) {
        return row->findChild<QQuickItem *>(QStringLiteral("labelOutline"))->property("outlined").toBool();
    };
    // Away from both rows, so the outline on the second one can come only from its selected flag.
    QTest::mouseMove(view.get(), QPoint(380, 290));
    EXPECT_FALSE(outlined(plain));
    EXPECT_TRUE(outlined(chosen));
    // A move without a press: hovering alone has to bring up the outline.
    QTest::mouseMove(view.get(), at(plain, 5, 5));
    EXPECT_TRUE(outlined(plain));
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, at(plain, 3, plain->height() - 3)); // the padding counts
    EXPECT_EQ(root->property("taps").toInt(), 1);
    EXPECT_FALSE(plain->property("selected").toBool()) << "the owner decides";
}

using ScreenTitleBarTest = UiTest;

TEST_F(ScreenTitleBarTest, BackButtonCallsBackAndTitleIsCentred)
{
    ASSERT_TRUE(
        load("import QtQuick\nimport Kelvo.Controls\nItem {\n property int backs: 0\n"
             " ScreenTitleBar { objectName: \"bar\"; width: 393; title: \"Settings\"; picture: \"assets/settings.png\";"
             "   backAction: () => backs++ }\n"
             " ScreenTitleBar { objectName: \"noBack\"; y: 100; width: 393; title: \"About\" }\n}\n"));
    QQuickItem *bar = item("bar");
    EXPECT_EQ(bar->height(), 81);
    QQuickItem *back = bar->findChild<QQuickItem *>(QStringLiteral("backButton"));
    EXPECT_EQ(back->x(), 12);
    EXPECT_EQ(back->width(), 36);
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, centreOf(back));
    EXPECT_EQ(root->property("backs").toInt(), 1);
    // Without a way back the button does nothing.
    QQuickItem *noBack = item("noBack");
    // Clicks the second bar, which has no backAction; the shared counter has to stay at 1.
    QTest::mouseClick(view.get(), Qt::LeftButton, {},
                      centreOf(noBack->findChild<QQuickItem *>(QStringLiteral("backButton"))));
    EXPECT_EQ(root->property("backs").toInt(), 1);
    // Picture (28) + gap (8) + title are centred together.
    QQuickItem *title = bar->findChild<QQuickItem *>(QStringLiteral("title"));
    // Subtracting 36 (28 + 8) from the title's x gives the picture's left edge. A title 100 wide
    // makes a group of 136 that starts at 128.5, so the title sits at 164.5 and ends at 264.5; the
    // middle is 196.5, half of 393. One pixel of tolerance leaves room for rounding.
    const qreal left = title->x() - 36, right = title->x() + title->width();
    EXPECT_NEAR((left + right) / 2, 393 / 2.0, 1.0);
}
