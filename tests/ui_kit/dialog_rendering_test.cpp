/*
 * Drives the service's dialogs in a real window and checks them by synthetic clicks, item lookups
 * and grabbed pixels. The fixture loads a plain white scene, puts a QmlDialogService over its
 * root, and the tests then look up parts of a dialog by object name and tap them. An opened dialog
 * is held as a task: isReady() tells whether it has closed, and await() takes its optional value.
 * Closing happens in two stages, since the task completes while events are processed but the
 * window's items go away with a deferred delete that the tests flush by hand. The last two tests
 * work without the fixture's service, placing the alert directly in a scene or opening it from
 * QML.
 */
#include "app_dialogs.h"
#include "dialog_stand_ins.h"
#include "kit_test_support.h"
#include "qml_dialog_service.h"

namespace {

// Searches depth first along visual parents, not QObject ownership, so an item counts as soon as
// it is placed in the scene. The first match wins, which matters when two dialogs with the same
// names exist at once. A null start gives null.
QQuickItem *findItem(QQuickItem *from, const QString &name)
{
    if (!from)
        return nullptr;
    if (from->objectName() == name)
        return from;
    for (QQuickItem *child : from->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// White all over, so a dimming layer shows up as a drop in lightness at any pixel it covers.
const QByteArray kWindowScene = "import QtQuick\nItem { width: 393; height: 752\n"
                                " Rectangle { anchors.fill: parent; color: \"white\" } }\n";

class DialogRenderingTest : public UiTest
{
protected:
    // The scene has to load first, because the service is built on its root item.
    void SetUp() override
    {
        ASSERT_TRUE(load(kWindowScene, QSize(393, 752)));
        service = std::make_unique<QmlDialogService>(uiEngine(), root);
    }
    QQuickItem *find(const char *name) { return findItem(root, QString::fromLatin1(name)); }
    // Takes window coordinates. Processing events after the click is what lets isReady() be
    // checked on the very next line of a test.
    void click(QPoint p)
    {
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, p);
        QCoreApplication::processEvents(); // resumes the awaiting builder
    }
    // A missing item fails the test and ends this helper alone; the calling test carries on with
    // its next line.
    void clickItem(const char *name)
    {
        QQuickItem *i = find(name);
        ASSERT_NE(i, nullptr) << name;
        click(centreOf(i));
    }

    // Being a member of the derived class, it is destroyed before the window and root held by
    // UiTest.
    std::unique_ptr<QmlDialogService> service;
};

// An alert with one button of each kind: "action0" closes with true, "action1" does nothing with
// its closer. The tests rely on this order.
PixelAlertRequest twoButtonAlert(bool dismissible, bool showIcon)
{
    PixelAlertRequest r;
    r.title = QStringLiteral("Warning");
    r.message = QStringLiteral("You cannot change or delete a connected key.");
    r.actions = {{QStringLiteral("disconnect"), [](const DialogCloser &c) { c.close(true); }},
                 {QStringLiteral("stay"), [](const DialogCloser &) {}}};
    r.barrierDismissible = dismissible;
    r.showIcon = showIcon;
    return r;
}

} // namespace

// A button closes with its value; a button that does not close leaves the window on screen.
TEST_F(DialogRenderingTest, AlertButtonsCloseWithTheirValue)
{
    auto task = service->showPixelAlert(twoButtonAlert(false, true));
    ASSERT_NE(find("dialogWindow"), nullptr);
    EXPECT_TRUE(find("alertIcon")->isVisible());
    clickItem("action1");
    EXPECT_FALSE(task.isReady());
    ASSERT_NE(find("dialogWindow"), nullptr);
    clickItem("action0");
    ASSERT_TRUE(task.isReady());
    // The task is ready by now, so await() just unpacks the value. An engaged optional means a
    // button closed the dialog, an empty one means it ended without an answer.
    const std::optional<QVariant> result = await(std::move(task));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, QVariant(true));
    // processEvents() in click() does not deliver deferred deletes, so the closed window would
    // still be found without this flush.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(find("dialogWindow"), nullptr);
}

// The header strip stays undimmed; outside taps close only a dismissible alert, with no value.
TEST_F(DialogRenderingTest, BarrierBelowTheHeaderAndDismissal)
{
    auto fixed = service->showPixelAlert(twoButtonAlert(false, false));
    EXPECT_FALSE(find("alertIcon")->isVisible());
    // Samples at x = 3 keep to the left edge, clear of the window in the middle. Together they pin
    // the barrier's top edge: y = 80 is still pure white and y = 100 is dark.
    const QImage image = grab();
    EXPECT_EQ(image.pixelColor(3, 40), QColor(Qt::white)) << "header strip undimmed";
    EXPECT_LT(image.pixelColor(3, 100).lightness(), 130) << "dimmed below 81 pixels";
    EXPECT_EQ(image.pixelColor(3, 80), QColor(Qt::white));
    // One tap in the undimmed strip and one near the bottom of the 752 pixel scene; neither may
    // close this alert.
    click(QPoint(200, 40));
    click(QPoint(200, 745));
    EXPECT_FALSE(fixed.isReady());
    clickItem("action0");
    ASSERT_TRUE(fixed.isReady());
    // Removes the first alert's items before the second opens; otherwise find("dialogWindow")
    // could return the old window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    auto dismissible = service->showPixelAlert(twoButtonAlert(true, true));
    click(centreOf(find("dialogWindow"))); // inside the window: nothing
    EXPECT_FALSE(dismissible.isReady());
    click(QPoint(200, 40)); // the undimmed header strip counts as outside
    ASSERT_TRUE(dismissible.isReady());
    EXPECT_FALSE(await(std::move(dismissible)).has_value());
}

// With four buttons in a short window the buttons stay stacked and the message scrolls.
TEST_F(DialogRenderingTest, ManyButtonsKeepStackingAndTheMessageScrolls)
{
    // The root was parented into the view by hand, so resizing the view does not resize it and its
    // height has to follow separately.
    view->resize(393, 520);
    root->setHeight(520);
    PixelAlertRequest r;
    r.title = QStringLiteral("Choose");
    r.message = QStringLiteral("A long paragraph that needs more room than the window has. ").repeated(20);
    for (int i = 0; i < 4; ++i)
        r.actions << PixelAlertAction{QStringLiteral("option %1").arg(i), [](const DialogCloser &c) { c.close(); }};
    auto task = service->showPixelAlert(r);
    QQuickItem *window = find("dialogWindow");
    // The window must leave at least 120 of the 520 pixels free, so it may be 400 high at most.
    EXPECT_LE(window->height(), 520 - 120);
    for (int i = 1; i < 4; ++i) {
        QQuickItem *above = find(qPrintable(QStringLiteral("action%1").arg(i - 1)));
        QQuickItem *below = find(qPrintable(QStringLiteral("action%1").arg(i)));
        // Equal widths and a step of exactly 60 pixels show that the buttons were neither squeezed
        // nor put side by side to make room.
        EXPECT_EQ(below->mapToScene({0, 0}).y() - above->mapToScene({0, 0}).y(), 60.0);
        EXPECT_EQ(below->width(), above->width());
    }
    QQuickItem *area = find("messageArea");
    // Content taller than its viewport means the text scrolls; the next check rules out a viewport
    // squeezed to nothing.
    EXPECT_GT(area->property("contentHeight").toReal(), area->height());
    EXPECT_GT(area->height(), 0);
    // The click goes to the last button's centre in the window, so it also proves that the lowest
    // button is still within reach.
    clickItem("action3");
    EXPECT_TRUE(task.isReady());
}

// A dialog whose window goes away completes with no value instead of leaving its caller waiting.
TEST_F(DialogRenderingTest, ClosingTheWindowEndsAnOpenDialog)
{
    auto task = service->showPixelAlert(twoButtonAlert(false, true));
    EXPECT_FALSE(task.isReady());
    // Deleting the root takes the open dialog with it. The fixture's raw pointer is cleared at
    // once so that nothing uses it afterwards, and the events processed next let the waiting task
    // finish.
    delete root;
    root = nullptr;
    QCoreApplication::processEvents();
    ASSERT_TRUE(task.isReady());
    EXPECT_FALSE(await(std::move(task)).has_value());
}

// The result notice dims everything, ignores outside taps and runs its callback after closing.
TEST_F(DialogRenderingTest, ResultDialogClosesThenCallsBack)
{
    QStringList log;
    // The final false selects the error picture. The callback writes to a local log, so the list
    // at the end also shows that it ran exactly once.
    auto task = service->showPixelResultDialog(
        QStringLiteral("Done"), QStringLiteral("Key received"), [&] { log << QStringLiteral("closed"); }, false);
    EXPECT_TRUE(find("resultPicture")->property("source").toUrl().toString().endsWith(QStringLiteral("error.webp")));
    // The same point stays white under an alert, whose barrier starts lower.
    EXPECT_LT(grab().pixelColor(3, 40).lightness(), 130) << "the whole window is dimmed";
    click(QPoint(200, 40));
    EXPECT_FALSE(task.isReady());
    clickItem("action0");
    EXPECT_TRUE(task.isReady());
    EXPECT_EQ(log, QStringList{QStringLiteral("closed")});
}

// A tap on the field inside the dialog leaves it open, while one near the bottom edge closes it.
// The second round shows that the button closes it too.
TEST_F(DialogRenderingTest, ObfuscationDialogShowsTheValueAndClosesOnAnyOutsideTap)
{
    auto task = service->showObfuscationDialog(QStringLiteral("cdn.example.com"));
    EXPECT_EQ(find("maskedValue")->property("text").toString(), QStringLiteral("cdn.example.com"));
    click(centreOf(find("maskedField")));
    EXPECT_FALSE(task.isReady());
    click(QPoint(200, 745));
    EXPECT_TRUE(task.isReady());

    auto again = service->showObfuscationDialog(QStringLiteral("x"));
    clickItem("action0");
    EXPECT_TRUE(again.isReady());
}

// Placed directly in a view (as the forbidden-version overlay does), the alert runs the actions it
// is given and reports which one.
TEST_F(UiTest, AlertDialogStandsOnItsOwn)
{
    // Actions are plain objects with a label and an optional function. The log collects both what
    // the functions push and the indexes from the signal, so their order can be compared.
    ASSERT_TRUE(load("import QtQuick\nimport Kelvo.Controls\nItem { width: 393; height: 752\n property var log: []\n"
                     " PixelAlertDialog { anchors.fill: parent; title: \"update.exe\"; message: \"Install the update\";"
                     "   showIcon: false;"
                     "   actions: [{ label: \"install\", action: () => log.push(\"install\") }, { label: \"quit\" }]\n"
                     "   onActionTriggered: (i) => log.push(i) }\n}\n",
                     QSize(393, 752)));
    QQuickItem *install = findItem(root, QStringLiteral("action0"));
    QQuickItem *quit = findItem(root, QStringLiteral("action1"));
    ASSERT_TRUE(install && quit);
    EXPECT_FALSE(findItem(root, QStringLiteral("alertIcon"))->isVisible());
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, centreOf(install));
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, centreOf(quit));
    // The first tap runs its function and then signals, giving "install", 0. The second button has
    // no function, so it adds just its index 1.
    EXPECT_EQ(root->property("log").toList(), (QVariantList{QStringLiteral("install"), 0, 1}));
}

// QML reaches the registered catalogue as the `AppDialogs` singleton; the callback gets the index of the
// tapped button, or -1 for a tap outside.
TEST_F(UiTest, AlertOpenedFromQmlReportsTheTappedButton)
{
    // closedWith starts at -2, which is neither a button index nor the -1 of an outside tap, so an
    // unanswered callback would be noticed.
    ASSERT_TRUE(
        load("import QtQuick\nimport Kelvo.Controls\nItem { width: 393; height: 752\n property int closedWith: -2\n"
             " function ask() { AppDialogs.openPixelAlert(\"Locations\", \"Pick one\", [\"first\", \"second\"],"
             "   true, false, (i) => closedWith = i) }\n}\n",
             QSize(393, 752)));
    QmlDialogService service(uiEngine(), root);
    RecordingLinkOpener links;
    AppDialogs dialogs(service, links);
    // Has to be set before ask() runs, since the QML call reaches the dialogs through this
    // instance.
    AppDialogs::setInstance(&dialogs);

    QMetaObject::invokeMethod(root, "ask");
    QQuickItem *second = findItem(root, QStringLiteral("action1"));
    ASSERT_NE(second, nullptr);
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, centreOf(second));
    QCoreApplication::processEvents();
    EXPECT_EQ(root->property("closedWith").toInt(), 1);
    // Clears the first alert away so the second one is opened and tapped alone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QMetaObject::invokeMethod(root, "ask");
    // The alert was opened as dismissible, so this tap in the header strip closes it and the 1
    // from the first round is replaced by -1.
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(200, 40));
    QCoreApplication::processEvents();
    EXPECT_EQ(root->property("closedWith").toInt(), -1);
    // The instance is a local object, so the pointer to it is withdrawn before it goes out of
    // scope.
    AppDialogs::setInstance(nullptr);
}
