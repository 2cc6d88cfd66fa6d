// The pixel work of the application icons from fixed buffers: the transparency repair of icons
// without an alpha channel, the size limit, and the PNG the lists show.

#include "platform/icon_pixels.h"
#include "test_support.h"

#include <QImage>

namespace {

// w x h pixels, each given as 0xAARRGGBB, in the BGRA byte order the system hands out.
QByteArray bgra(const std::vector<quint32> &argb)
{
    QByteArray out;
    // Bytes are taken out by shifting, lowest first, so the result does not depend on the
    // machine's byte order: 0x00102030 becomes 30 20 10 00.
    for (quint32 p : argb)
        out.append(char(p & 0xff)).append(char(p >> 8 & 0xff)).append(char(p >> 16 & 0xff)).append(char(p >> 24));
    return out;
}

QImage decoded(const std::optional<QByteArray> &png)
{
    // A missing PNG becomes a null image of size 0 by 0, so the callers' size assertion stops the
    // test before any pixel is read.
    return png ? QImage::fromData(*png, "PNG").convertToFormat(QImage::Format_ARGB32) : QImage();
}

TEST(IconPixelsTest, IconsWithoutAlphaTakeTheirTransparencyFromTheMask)
{
    // The alpha byte is zero in all four pixels, which is how an icon without an alpha channel is
    // recognised.
    const QByteArray colour = bgra({0x00102030, 0x00405060, 0x00708090, 0x00A0B0C0});
    struct Case {
        const char *name;
        std::optional<QByteArray> mask;
        std::vector<int> alpha;
    };
    // The last mask holds one pixel, 4 bytes, where a 2 by 2 icon needs 16. The icon is then
    // treated as if it had no mask.
    const Case cases[] = {
        {"no mask: fully opaque", std::nullopt, {255, 255, 255, 255}},
        {"set mask bits (white) are transparent", bgra({0, 0xFFFFFFFF, 0, 0xFFFFFFFF}), {255, 0, 255, 0}},
        {"a mask of another size is not used", bgra({0xFFFFFFFF}), {255, 255, 255, 255}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without a mask the reader itself is an empty function, not one that returns nothing, so
        // this also covers an icon that comes with no way to read a mask.
        const QImage image = decoded(
            icon_pixels::iconToPng({2, 2, [&] { return std::optional(colour); },
                                    c.mask ? [&] { return c.mask; } : std::function<std::optional<QByteArray>()>()}));
        ASSERT_EQ(image.size(), QSize(2, 2));
        // Pixels run row by row: i = 2 is column 0, row 1, and i = 3 is column 1, row 1.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(qAlpha(image.pixel(i % 2, i / 2)), c.alpha[i]) << "pixel " << i;
        // The colours travel unchanged, in their own channels.
        EXPECT_EQ(image.pixel(0, 0) & 0xFFFFFF, 0x102030u);
        // Red, green and blue differ from each other in each sample, so swapped channels would
        // show.
        EXPECT_EQ(image.pixel(0, 1) & 0xFFFFFF, 0x708090u);
    }
}

TEST(IconPixelsTest, AnIconWithAlphaKeepsItAndItsMaskIsNotRead)
{
    int maskReads = 0;
    // One pixel with a non-zero alpha is enough for the whole icon to count as having alpha. The
    // last pixel has colour but zero alpha and must stay transparent.
    const QByteArray colour = bgra({0x80FF0000, 0x00000000, 0xFF00FF00, 0x000000FF});
    const QImage image = decoded(icon_pixels::iconToPng({2, 2, [&] { return std::optional(colour); },
                                                         [&] {
                                                             ++maskReads;
                                                             // A zero mask means opaque, so if it were applied
                                                             // the two transparent pixels would come out with
                                                             // alpha 255.
                                                             return std::optional(bgra({0, 0, 0, 0}));
                                                         }}));
    ASSERT_EQ(image.size(), QSize(2, 2));
    EXPECT_EQ(maskReads, 0);
    EXPECT_EQ(image.pixel(0, 0), 0x80FF0000u);
    EXPECT_EQ(qAlpha(image.pixel(1, 0)), 0);
    EXPECT_EQ(image.pixel(0, 1), 0xFF00FF00u);
    EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0);
}

TEST(IconPixelsTest, SizesOutsideTheLimitAndFailedReadsGiveNoPicture)
{
    struct Case {
        const char *name;
        int width, height;
        bool readFails;
        bool expectPicture;
    };
    // The limit holds for each side, not for the area: 513 by 16 is refused though it has far
    // fewer pixels than the accepted 512 by 512.
    const Case cases[] = {
        {"1024 by 1024", 1024, 1024, false, false},
        {"513 wide", 513, 16, false, false},
        {"no height", 32, 0, false, false},
        {"negative", -32, 32, false, false},
        {"the system fails the read", 32, 32, true, false},
        {"512 by 512 is the largest", 512, 512, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int reads = 0;
        const auto png = icon_pixels::iconToPng({c.width,
                                                 c.height,
                                                 [&]() -> std::optional<QByteArray> {
                                                     ++reads;
                                                     if (c.readFails)
                                                         return std::nullopt;
                                                     // Four bytes for each pixel, multiplied as qsizetype
                                                     // and not as int. The fill also gives each pixel a
                                                     // non-zero alpha, so the empty mask reader passed
                                                     // below is not needed.
                                                     return QByteArray(qsizetype(c.width) * c.height * 4, '\x7f');
                                                 },
                                                 {}});
        EXPECT_EQ(png.has_value(), c.expectPicture);
        const bool sizeAccepted = c.width > 0 && c.height > 0 && c.width <= 512 && c.height <= 512;
        // Tells the two kinds of missing picture apart: a refused size costs no read, while a
        // failing read is tried exactly once.
        EXPECT_EQ(reads, sizeAccepted ? 1 : 0) << "nothing is read for a refused size";
        if (png)
            EXPECT_EQ(decoded(png).size(), QSize(c.width, c.height));
    }
}

TEST(IconPixelsTest, ABufferThatDoesNotHoldTheImageIsNotEncoded)
{
    // A 2 by 2 image needs 2 * 2 * 4 = 16 bytes. One byte too few and one too many are both
    // refused, so the length must match exactly.
    EXPECT_FALSE(icon_pixels::encodePng(QByteArray(15, '\0'), 2, 2));
    EXPECT_FALSE(icon_pixels::encodePng(QByteArray(17, '\0'), 2, 2));
    const auto png = icon_pixels::encodePng(QByteArray(16, '\0'), 2, 2);
    ASSERT_TRUE(png);
    // These eight bytes are the signature that opens a PNG file.
    EXPECT_TRUE(png->startsWith("\x89PNG\r\n\x1a\n"));
}

} // namespace
