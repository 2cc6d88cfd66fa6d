/*
 * Draws the program's controls and dialogs in a window and saves each picture as a PNG, running
 * every test once in English and once in Russian. A test builds its scene with show(), may alter
 * the state of its items, and then lets save() grab the window that show() left in the fixture.
 * All tests share one QML engine, so the language applied before a test stays in it until
 * tear-down puts English back. Pictures are not compared with stored ones: the checks cover
 * building, exposing and saving a scene, a minimum number of colours, and the closing of each
 * dialog.
 */
#include "app_dialogs.h"
#include "dialog_stand_ins.h"
#include "kelvo_ui.h"
#include "language_switcher.h"
#include "qml_dialog_service.h"
#include "shared_engine.h"
#include "test_support.h"

#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// The preparation is passed on each call but runs at most once, because sharedTestEngine() keeps
// its engine in a static. Whatever a test changes in the engine is therefore still there for the
// next one.
QQmlEngine &galleryEngine()
{
    return sharedTestEngine([](QQmlEngine &e) { KelvoUi::prepareEngine(e); });
}

QString galleryDir()
{
    // The build folder is the fallback for an unset variable; one that is set but empty is taken
    // as it stands.
    const QString dir = qEnvironmentVariable("KELVO_GALLERY_DIR", QStringLiteral(KELVO_BINARY_DIR "/gallery"));
    // mkpath() also succeeds when the folder exists, so this can run for every picture. Its result
    // is not looked at here: a folder that could not be made shows up as a failed image.save() in
    // save().
    QDir().mkpath(dir);
    return dir;
}

// Every control in each of its states. Items whose objectName starts with "pressed" are held down,
// "hovered" ones show their outline as under the pointer.
const QByteArray kControlsSheet = R"(
import QtQuick
import Kelvo.Controls

Rectangle {
    width: 1000
    height: column.implicitHeight + 40
    color: AppTheme.surface

    component Caption: Text { color: "white"; font.pixelSize: 14; width: 150; wrapMode: Text.Wrap }
    component Cell: Item { width: 160; height: 56 }

    Column {
        id: column
        x: 20; y: 20
        spacing: 14

        Row { spacing: 10
            Caption { text: "" }
            Repeater { model: ["normal", "pressed", "disabled", "loading", "hovered"]
                Text { required property string modelData; width: 150; text: modelData; color: "white"; font.pixelSize: 16 } }
        }
        Row { spacing: 10
            Caption { text: "PixelActionButton" }
            PixelActionButton { width: 150; height: 50; text: qsTr("connect"); action: () => {} }
            PixelActionButton { objectName: "pressedAction"; width: 150; height: 50; text: qsTr("connect"); action: () => {} }
            PixelActionButton { width: 150; height: 50; text: qsTr("connect") }
            PixelActionButton { width: 150; height: 50; text: qsTr("connect"); loading: true; action: () => {} }
            PixelActionButton { objectName: "hoveredAction"; width: 150; height: 50; text: qsTr("connect"); action: () => {} }
        }
        Row { spacing: 10
            Caption { text: "PixelDashboardButton" }
            PixelDashboardButton { width: 150; text: "tariff" }
            PixelDashboardButton { objectName: "pressedDashboard"; width: 150; text: "tariff" }
        }
        Row { spacing: 10
            Caption { text: "SupportButton" }
            SupportButton { width: 150; text: "support" }
            SupportButton { objectName: "pressedSupport"; width: 150; text: "support" }
        }
        Row { spacing: 10
            Caption { text: "UpdateClientButton" }
            UpdateClientButton { width: 310 }
            UpdateClientButton { objectName: "pressedUpdate"; width: 310 }
        }
        Row { spacing: 10
            Caption { text: "SheetActionButton" }
            SheetActionButton { width: 150; text: "done"; faceColor: "white" }
            SheetActionButton { objectName: "pressedSheet"; width: 150; text: "done"; faceColor: "white" }
            SheetActionButton { width: 150; text: "reset"; faceColor: AppTheme.face }
        }
        Row { spacing: 10
            Caption { text: "PixelButton / PixelIconButton" }
            PixelButton { SvgImage { anchors.centerIn: parent; width: 18; height: 22; svg: AppSvg.refreshDark } }
            PixelButton { objectName: "pressedSmall"; SvgImage { anchors.centerIn: parent; width: 16; height: 16; svg: AppSvg.gear } }
            Item { width: 20; height: 1 }
            PixelIconButton { icon: AppSvg.filter; iconWidth: 23; iconHeight: 22 }
            PixelIconButton { objectName: "pressedIcon"; icon: AppSvg.filter; iconWidth: 23; iconHeight: 22 }
            PixelIconButton { objectName: "hoveredIcon"; icon: AppSvg.filter; iconWidth: 23; iconHeight: 22 }
        }
        Row { spacing: 10
            Caption { text: "keyboard focus" }
            PixelActionButton { objectName: "focusedAction"; width: 150; height: 50; text: qsTr("connect"); action: () => {} }
            SupportButton { objectName: "focusedSupport"; width: 150; text: "support" }
            PixelButton { objectName: "focusedSmall"; SvgImage { anchors.centerIn: parent; width: 16; height: 16; svg: AppSvg.gear } }
            PixelIconButton { objectName: "focusedIcon"; icon: AppSvg.filter; iconWidth: 23; iconHeight: 22 }
            PixelCheckbox { objectName: "focusedCheckbox"; checked: true }
            Rectangle { width: 150; height: 56; color: AppTheme.face
                SettingItem { objectName: "focusedSetting"; text: "English" }
            }
        }
        Row { spacing: 10
            Caption { text: "PixelTextField" }
            PixelTextField { width: 300 }
            PixelTextField { width: 300; text: "germany" }
        }
        Row { spacing: 16
            Caption { text: "radios, checkbox, sunken box" }
            PixelRadio { selected: false }
            PixelRadio { selected: true }
            PixelRadioDrawn { selected: false; anchors.verticalCenter: parent.verticalCenter }
            PixelRadioDrawn { selected: true; anchors.verticalCenter: parent.verticalCenter }
            PixelCheckbox { checked: false }
            PixelCheckbox { checked: true }
            W95SunkenBox { width: 80; height: 30 }
        }
        Row { spacing: 10
            Caption { text: "SettingItem" }
            Rectangle { width: 560; height: 110; color: AppTheme.face
                Column {
                    SettingItem { text: "English"; selected: true }
                    SettingItem { objectName: "hoveredSetting"; text: "Русский"; selected: false }
                }
            }
        }
        Row { spacing: 10
            Caption { text: "DashedBorder" }
            DashedBorder { objectName: "hoveredBorder"; Rectangle { width: 7; height: 20; color: "white" } }
            DashedBorder { objectName: "hoveredBorder2"; Rectangle { width: 120; height: 30; color: "white" } }
        }
        Row { spacing: 10
            Caption { text: "AppSvg" }
            Rectangle { width: 620; height: 64; color: AppTheme.navy
                Row { anchors.centerIn: parent; spacing: 12
                    SvgImage { svg: AppSvg.chevron; anchors.verticalCenter: parent.verticalCenter }
                    SvgImage { svg: AppSvg.refresh; anchors.verticalCenter: parent.verticalCenter }
                    SvgImage { svg: AppSvg.close; anchors.verticalCenter: parent.verticalCenter }
                    SvgImage { svg: AppSvg.power; anchors.verticalCenter: parent.verticalCenter }
                    SvgImage { svg: AppSvg.plus; anchors.verticalCenter: parent.verticalCenter }
                    Rectangle { width: 150; height: 30; color: "white"; anchors.verticalCenter: parent.verticalCenter
                        Row { anchors.centerIn: parent; spacing: 6
                            SvgImage { svg: AppSvg.refreshDark } SvgImage { svg: AppSvg.filter } SvgImage { svg: AppSvg.gear }
                            SvgImage { svg: AppSvg.search } SvgImage { svg: AppSvg.checkmark } } }
                    Rectangle { width: 140; height: 30; color: "white"; anchors.verticalCenter: parent.verticalCenter
                        Row { anchors.centerIn: parent; spacing: 6
                            SvgImage { svg: AppSvg.signalLoading(0) } SvgImage { svg: AppSvg.signalLoading(1) }
                            SvgImage { svg: AppSvg.signalLoading(2) } SvgImage { svg: AppSvg.signalLoading(3) }
                            SvgImage { svg: AppSvg.signalFull } SvgImage { svg: AppSvg.radioRing } SvgImage { svg: AppSvg.radioDot } } }
                }
            }
        }
        Row { spacing: 10
            Caption { text: "AppHeader, screen title bar" }
            Column { spacing: 6
                AppHeader { width: 393 }
                ScreenTitleBar { width: 393; title: qsTr("Settings"); picture: "assets/settings.png" }
                ScreenTitleBar { objectName: "pressedBack"; width: 393; title: "key-setup.exe"; picture: "assets/key_setup.png" }
            }
        }
        Row { spacing: 10
            Caption { text: "PixelCard" }
            Rectangle { width: 440; height: 330; color: AppTheme.primaryBlue
                PixelCard { anchors.fill: parent; title: "update.exe"
                    Text { width: parent.width; wrapMode: Text.Wrap; font: AppTheme.dialogBodyFont; text: "The body of a window card." } }
            }
        }
    }
}
)";

// A window of the program's size with the header, ready to hold dialogs.
const QByteArray kWindowScene = R"(
import QtQuick
import Kelvo.Controls
Rectangle {
    width: 393; height: 752
    color: AppTheme.primaryBlue
    AppHeader { width: parent.width }
    Image { y: 81; width: parent.width; height: parent.height - 81; source: AppTheme.asset("assets/Map.png"); smooth: false; fillMode: Image.PreserveAspectCrop }
}
)";

// GoogleTest builds a new fixture for each test, so the window starts out null and goes away with
// the test, while the engine lives on.
class Gallery : public ::testing::Test
{
protected:
    // Returns the root item of the scene, or null with the failure already recorded, so a caller
    // must check before using it. The view owns the item: a second call in the same test replaces
    // the view and leaves earlier item pointers dangling.
    QQuickItem *show(const QByteArray &qml)
    {
        view = std::make_unique<QQuickView>(&galleryEngine(), nullptr);
        QQmlComponent component(&galleryEngine());
        // The QML comes from memory, so this address serves as its base: relative names in the
        // text resolve against it, and error messages quote it.
        component.setData(qml, QUrl(QStringLiteral("qrc:/gallery/Sheet.qml")));
        // Null both when the QML does not compile and when its root is not a QQuickItem;
        // errorString() explains the first case.
        auto *item = qobject_cast<QQuickItem *>(component.create());
        EXPECT_NE(item, nullptr) << component.errorString().toStdString();
        if (!item)
            return nullptr;
        // Two different parents are needed. The QObject parent owns the item and deletes it with
        // the view; the visual parent, set next, puts it in the scene but does not own it.
        item->setParent(view.get());
        item->setParentItem(view->contentItem());
        // The window takes its size from the sheet, so a sheet that grows by a row still fits into
        // the picture. The cast drops any fraction of a pixel.
        view->resize(int(item->width()), int(item->height()));
        view->show();
        // The window has to be exposed before it is grabbed. A time-out fails the test but still
        // hands back the item, so a picture may yet be written to look at.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return item;
    }

    // Writes the window to <gallery>/<name>.png and checks that something was drawn.
    void save(const QString &name)
    {
        // Handles what is already queued, so that changes made just before the call can reach the
        // picture.
        QCoreApplication::processEvents();
        const QImage image = view->grabWindow();
        // An ASSERT leaves only this function, not the test that called it; the dialog loop goes
        // on to close its dialog even after a failed save.
        ASSERT_FALSE(image.isNull());
        const QString path = galleryDir() + QLatin1Char('/') + name + QStringLiteral(".png");
        ASSERT_TRUE(image.save(path)) << path.toStdString();
        // Looks at every seventh pixel in both directions, which is enough to tell a drawn window
        // from a blank one. A 393 x 752 image gives 57 columns and 108 rows, or 6156 samples. A
        // plain fill yields one colour, and at least five are required.
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); y += 7)
            for (int x = 0; x < image.width(); x += 7)
                colours.insert(image.pixel(x, y));
        EXPECT_GT(colours.size(), 4) << name.toStdString() << " looks empty";
    }

    std::unique_ptr<QQuickView> view;
};

// Visits the item itself and then everything below it in the visual tree, parents before children
// and siblings in child order. The item must not be null. CatalogueDialogs relies on this order to
// find the last button of a dialog.
void forEachItem(QQuickItem *item, const std::function<void(QQuickItem *)> &f)
{
    f(item);
    for (QQuickItem *child : item->childItems())
        forEachItem(child, f);
}

// Holds "pressed…" controls down and outlines "hovered…" ones, as the pointer would, and marks
// "focused…" ones as the keyboard's focus does.
void stage(QQuickItem *sheet)
{
    // The outer walk finds the marked controls by the start of their name, so "pressedAction" and
    // "pressedIcon" both count. The inner walks then search the whole control, because the part
    // that reacts may lie deep inside it.
    forEachItem(sheet, [](QQuickItem *item) {
        const QString name = item->objectName();
        if (name.startsWith(QLatin1String("pressed"))) {
            forEachItem(item, [](QQuickItem *i) {
                // setProperty() with an undeclared name would quietly add a dynamic property that
                // changes nothing on screen, so the property is looked up first. The class is
                // tested by name, and inherits() also accepts types derived from it in QML.
                if (i->metaObject()->indexOfProperty("down") >= 0
                    && (i->inherits("QQuickMouseArea") || i->inherits("QQuickAbstractButton")))
                    i->setProperty("down", true);
            });
        } else if (name.startsWith(QLatin1String("focused"))) {
            // The control's own dotted outline where it has one, the press area's mark otherwise.
            bool outlined = false;
            // The walk covers the entire control before the fallback is considered, so one outline
            // anywhere inside it is enough to leave the focus mark alone.
            forEachItem(item, [&outlined](QQuickItem *i) {
                if (i->metaObject()->indexOfProperty("showOutline") >= 0) {
                    i->setProperty("showOutline", true);
                    outlined = true;
                }
            });
            if (!outlined)
                forEachItem(item, [](QQuickItem *i) {
                    if (i->objectName() == QLatin1String("focusMark"))
                        i->setProperty("shown", true);
                });
        } else if (name.startsWith(QLatin1String("hovered"))) {
            // Unlike the focused case this has no fallback: a control without a showOutline
            // property keeps its normal look.
            forEachItem(item, [](QQuickItem *i) {
                if (i->metaObject()->indexOfProperty("showOutline") >= 0)
                    i->setProperty("showOutline", true);
            });
        }
    });
}

class GalleryInLanguage : public Gallery, public ::testing::WithParamInterface<const char *>
{
protected:
    // Runs before the test body, so the scene is created with the language already applied.
    void SetUp() override
    {
        switcher = std::make_unique<LanguageSwitcher>(galleryEngine());
        switcher->apply(QString::fromLatin1(GetParam()));
    }
    // Runs after a failed assertion too, so the next user of the shared engine finds English
    // again.
    void TearDown() override { switcher->apply(QStringLiteral("en")); }

    // Ends each picture's name, so the two runs write separate files such as controls_en.png and
    // controls_ru.png.
    QString lang() const { return QString::fromLatin1(GetParam()); }
    std::unique_ptr<LanguageSwitcher> switcher;
};

} // namespace

TEST_P(GalleryInLanguage, Controls)
{
    QQuickItem *sheet = show(kControlsSheet);
    ASSERT_NE(sheet, nullptr);
    // Has to come between show() and save(): it needs the finished items, and the picture must
    // contain the states it sets.
    stage(sheet);
    save(QStringLiteral("controls_") + lang());
}

// Opens ten dialogs one after another over the same window. Each must be closed and deleted before
// the next opens, or its buttons could be mistaken for those of the next dialog.
TEST_P(GalleryInLanguage, CatalogueDialogs)
{
    QQuickItem *window = show(kWindowScene);
    ASSERT_NE(window, nullptr);
    QmlDialogService service(galleryEngine(), window);
    RecordingLinkOpener links;
    AppDialogs dialogs(service, links);

    // Holds a function and not a task, because a QCoro task starts running as soon as it is made;
    // a list of tasks would open all the dialogs at once.
    struct Shot {
        const char *name;
        std::function<QCoro::Task<>()> open;
    };
    // The array must outlive each task made from it. A coroutine lambda reaches its captures
    // through the lambda object, which is stored here, even after it has been suspended.
    const Shot shots[] = {
        {"new_version",
         [&]() -> QCoro::Task<> { co_await dialogs.showNewVersionDialog(QStringLiteral("https://dl"), false, {}); }},
        {"app_error",
         [&]() -> QCoro::Task<> { co_await dialogs.showAppErrorDialog(QStringLiteral("Exception: xray exited")); }},
        {"inform",
         [&]() -> QCoro::Task<> {
             co_await dialogs.showInformDialog(QStringLiteral("Version 1.2.0 is available."), {},
                                               QStringLiteral("Update"));
         }},
        {"delete_key", [&]() -> QCoro::Task<> { co_await dialogs.showDeleteKeyDialog(); }},
        {"change_connected_key", [&]() -> QCoro::Task<> { co_await dialogs.showChangeConnectedKeyDialog(); }},
        {"alien_key", [&]() -> QCoro::Task<> { co_await dialogs.showAlienKeyDialog(QStringLiteral("https://buy")); }},
        {"renew_subscription",
         [&]() -> QCoro::Task<> {
             co_await dialogs.showRenewSubscriptionDialog(QStringLiteral("https://bot"), {},
                                                          QStringLiteral("https://site"));
         }},
        {"result_success",
         [&]() -> QCoro::Task<> {
             co_await service.showPixelResultDialog(QStringLiteral("OK"), QStringLiteral("Keys added: 2"), {}, true);
         }},
        {"result_failure",
         [&]() -> QCoro::Task<> {
             co_await service.showPixelResultDialog(QStringLiteral("OK"), QStringLiteral("The code has expired"), {},
                                                    false);
         }},
        {"obfuscation",
         [&]() -> QCoro::Task<> { co_await service.showObfuscationDialog(QStringLiteral("www.microsoft.com")); }},
    };
    for (const Shot &shot : shots) {
        // Runs the coroutine up to its first real wait, so the dialog is expected to be open on
        // return. The task is kept to see later whether it has finished.
        auto task = shot.open();
        save(QStringLiteral("dialog_") + QLatin1String(shot.name) + QLatin1Char('_') + lang());
        // Close it with the last button, which closes every one of these dialogs.
        QQuickItem *last = nullptr;
        // Each match overwrites the one before, so the last visible button in tree order remains.
        // Starting from null in every round lets the assertion below catch a dialog without one.
        forEachItem(window, [&](QQuickItem *i) {
            if (i->objectName().startsWith(QLatin1String("action")) && i->isVisible())
                last = i;
        });
        ASSERT_NE(last, nullptr) << shot.name;
        // The click takes window coordinates, so the button's centre is mapped to the scene: a 100
        // x 40 button at (30, 600) is clicked at (80, 620).
        QTest::mouseClick(view.get(), Qt::LeftButton, {},
                          last->mapToScene(QPointF(last->width() / 2, last->height() / 2)).toPoint());
        QCoreApplication::processEvents();
        // The task is ready once the awaited dialog call has returned, so this shows that the
        // click really closed the dialog. No further waiting is done: closing has to complete
        // within the events just handled.
        EXPECT_TRUE(task.isReady()) << shot.name;
        // processEvents() leaves deleteLater() requests pending here, so they are carried out
        // explicitly before the next dialog opens.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The two tests run for both languages, four runs in all. The last argument names each run after
// its language code, as in Languages/GalleryInLanguage.Controls/ru, where GoogleTest would
// otherwise use an index. Such names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Languages, GalleryInLanguage, ::testing::Values("en", "ru"),
                         [](const auto &info) { return std::string(info.param); });
