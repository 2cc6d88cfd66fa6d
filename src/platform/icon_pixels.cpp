#include "platform/icon_pixels.h"

#include <QBuffer>
#include <QImage>

namespace icon_pixels {

void repairAlpha(QByteArray &bgra, const std::optional<QByteArray> &maskBgra)
{
    const qsizetype pixels = bgra.size() / 4;
    for (qsizetype i = 0; i < pixels; ++i)
        if (bgra.at(i * 4 + 3) != 0)
            return;
    const bool useMask = maskBgra && maskBgra->size() == bgra.size();
    char *data = bgra.data();
    for (qsizetype i = 0; i < pixels; ++i)
        data[i * 4 + 3] = useMask && maskBgra->at(i * 4) != 0 ? char(0) : char(0xff);
}

std::optional<QByteArray> encodePng(const QImage &image)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG") || png.isEmpty())
        return std::nullopt;
    return png;
}

std::optional<QByteArray> encodePng(const QByteArray &bgra, int width, int height)
{
    if (width <= 0 || height <= 0 || bgra.size() != qsizetype(width) * height * 4)
        return std::nullopt;
    // Format_ARGB32 keeps each pixel as one 32-bit value 0xAARRGGBB: in memory (little endian) the bytes
    // blue, green, red, alpha. The image only borrows the buffer while it is encoded.
    const QImage image(reinterpret_cast<const uchar *>(bgra.constData()), width, height, width * 4,
                       QImage::Format_ARGB32);
    return encodePng(image);
}

std::optional<QByteArray> iconToPng(const IconBitmaps &icon)
{
    if (icon.width <= 0 || icon.height <= 0 || icon.width > kMaxSide || icon.height > kMaxSide || !icon.readColor)
        return std::nullopt;
    std::optional<QByteArray> pixels = icon.readColor();
    if (!pixels || pixels->size() != qsizetype(icon.width) * icon.height * 4)
        return std::nullopt;
    // The mask is read only for an icon that needs it.
    bool anyAlpha = false;
    for (qsizetype i = 3; i < pixels->size() && !anyAlpha; i += 4)
        anyAlpha = pixels->at(i) != 0;
    if (!anyAlpha)
        repairAlpha(*pixels, icon.readMask ? icon.readMask() : std::nullopt);
    return encodePng(*pixels, icon.width, icon.height);
}

} // namespace icon_pixels
