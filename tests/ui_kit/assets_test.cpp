#include "asset_image_provider.h"
#include "kelvo_ui.h"
#include "test_support.h"

#include "domain/entities/vless_location.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QRawFont>

namespace {

// A picture as the screens get it: through the engine's asset image provider.
QImage served(const QString &id, QSize requested = {})
{
    QSize size;
    const QImage image = AssetImageProvider().requestImage(id, &size, requested);
    EXPECT_EQ(size, image.size()) << id.toStdString();
    // In the scene graph's own format, or it holds a converted copy beside the decoded one.
    if (!image.isNull())
        EXPECT_TRUE(image.format() == QImage::Format_ARGB32_Premultiplied || image.format() == QImage::Format_RGB32)
            << id.toStdString() << " is served as format " << image.format();
    return image;
}

} // namespace

// Every picture the screens name is compiled in and decodes through the provider, each by the reader
// its suffix names (WebP through the image-formats plugin), into the pixels the scene graph keeps.
TEST(Assets, EveryNamedPictureDecodes)
{
    const char *const names[] = {"alert.webp",
                                 "error.webp",
                                 "Icon.png",
                                 "Incognito.webp",
                                 "forbuttons.png",
                                 "radioButton.png",
                                 "radioButtonActive.png",
                                 "country_map.png",
                                 "world_disabled.png",
                                 "uber2.png",
                                 "logo.png",
                                 "win.webp",
                                 "keys.webp",
                                 "key_setup.png",
                                 "manage_keys.png",
                                 "paste.webp",
                                 "location.png",
                                 "sort.webp",
                                 "settings.png",
                                 "books_copy.png",
                                 "invite_friends.png",
                                 "beta_testing.png",
                                 "phone.png",
                                 "folder.png",
                                 "tunneling.png",
                                 "kelvoTunnel.png",
                                 "passwordWarning.png",
                                 "Map.png",
                                 "Mail.png",
                                 "Messages.webp",
                                 "Notes.webp",
                                 "TG.webp",
                                 "Translate.webp",
                                 "Home.webp",
                                 "anchor.webp",
                                 "tumblr.png",
                                 "fairy_kelvo.webp",
                                 "relax_kelvo.webp",
                                 "vpnDays.webp",
                                 "fdd.webp",
                                 "app_icon.ico"};
    for (const char *name : names) {
        const QImage image = served(QStringLiteral("assets/") + QLatin1String(name));
        EXPECT_FALSE(image.isNull()) << name;
    }
}

TEST(Assets, EveryLocationHasItsCircularFlag)
{
    for (const VlessLocation location : VlessLocation::values()) {
        const QImage flag = served(location.circleFlagPath());
        EXPECT_FALSE(flag.isNull()) << location.circleFlagPath().toStdString();
        EXPECT_EQ(flag.width(), flag.height());
        EXPECT_EQ(flag.pixelColor(0, 0).alpha(), 0) << "circular: transparent corners";
    }
}

// A requested size scales the picture, one side alone keeping its proportions; what is not a picture
// of ours gives none, which the Image element shows as an error (the flag's map fallback).
TEST(Assets, TheProviderScalesOnRequestAndServesOnlyOurPictures)
{
    const QImage map = served(QStringLiteral("assets/Map.png"));
    ASSERT_FALSE(map.isNull());
    EXPECT_EQ(served(QStringLiteral("assets/Map.png"), QSize(72, 72)).size(), QSize(72, 72));
    const QSize halfWidth = served(QStringLiteral("assets/Map.png"), QSize(map.width() / 2, 0)).size();
    EXPECT_EQ(halfWidth.width(), map.width() / 2);
    EXPECT_NEAR(halfWidth.height(), map.height() / 2, 1);
    EXPECT_EQ(served(QStringLiteral("assets/flags_circle/Albania.webp"), QSize(72, 72)).size(), QSize(72, 72));

    for (const char *id : {"assets/no_such_picture.png", "assets/../Kelvo/app/AppWindow.qml", "Kelvo/app/AppWindow.qml",
                           "assets/fonts/kelvo-Regular.ttf", "assets/Map.webp", ""})
        EXPECT_TRUE(served(QString::fromLatin1(id)).isNull()) << id;
}

// Both families load under their role names and cover the Cyrillic alphabet.
TEST(Assets, FontsCoverLatinAndCyrillic)
{
    KelvoUi::installFonts();
    for (const QString &family : {QStringLiteral("kelvo"), QStringLiteral("robotoMono")}) {
        ASSERT_TRUE(QFontDatabase::families().contains(family)) << family.toStdString();
        QFont font(family);
        font.setPixelSize(14);
        const QFontMetrics metrics(font);
        for (const QChar c : QStringLiteral("AzЖщЁё"))
            EXPECT_TRUE(metrics.inFont(c)) << family.toStdString() << " lacks U+" << std::hex << int(c.unicode());
    }
    EXPECT_EQ(QGuiApplication::font().family(), QStringLiteral("kelvo"));
}

// The weights the screens use resolve to faces of their own. A missing one is synthesised from a
// lighter face (smeared pixels): its OS/2 table then still carries the lighter weight.
TEST(Assets, KelvoWeightsHaveTheirOwnFaces)
{
    KelvoUi::installFonts();
    const struct {
        QFont::Weight asked;
        int face;
    } cases[] = {{QFont::Normal, 400}, {QFont::Medium, 500}, {QFont::Bold, 700}};
    for (const auto &c : cases) {
        QFont font(QStringLiteral("kelvo"));
        font.setPixelSize(18);
        font.setWeight(c.asked);
        const QRawFont raw = QRawFont::fromFont(font);
        ASSERT_TRUE(raw.isValid());
        EXPECT_EQ(raw.familyName(), QStringLiteral("kelvo"));
        const QByteArray os2 = raw.fontTable("OS/2");
        ASSERT_GE(os2.size(), 6);
        const int weightClass = (uchar(os2.at(4)) << 8) | uchar(os2.at(5));
        EXPECT_EQ(weightClass, c.face) << "asked for weight " << int(c.asked);
    }
}
