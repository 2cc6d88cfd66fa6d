#pragma once

#include <QByteArray>

#include <functional>
#include <optional>

class QImage;

// The pixel work of the application icons, apart from the system calls that read the pixels, so it
// runs (and is tested) on every system. Pixel buffers are width x height x 4 bytes, rows top-down
// without padding, each pixel blue, green, red, alpha.
namespace icon_pixels {

// Larger icons are refused before a pixel is read: a read stays within 1 MiB of pixels.
constexpr int kMaxSide = 512;

// An icon whose colour pixels carry no alpha at all keeps its transparency in the mask: a set mask bit
// (white, blue byte non-zero) is transparent, the rest opaque; without a mask every pixel is opaque.
// Pixels with any alpha are left as they are; so is a colour buffer the mask does not match in size.
void repairAlpha(QByteArray &bgra, const std::optional<QByteArray> &maskBgra);

// The PNG file of the pixels (with an alpha channel); nothing when the buffer does not hold w x h pixels.
std::optional<QByteArray> encodePng(const QByteArray &bgra, int width, int height);
std::optional<QByteArray> encodePng(const QImage &image);

// One icon's bitmaps as the system hands them out: their size and how to read each. readMask is empty
// for an icon without a mask; a reader returns nothing when the system fails.
struct IconBitmaps {
    int width = 0;
    int height = 0;
    std::function<std::optional<QByteArray>()> readColor;
    std::function<std::optional<QByteArray>()> readMask;
};

// The icon as PNG: refused unless 0 < width, height <= kMaxSide (nothing is read then), colour read,
// alpha repaired from the mask, encoded. Nothing on any failure.
std::optional<QByteArray> iconToPng(const IconBitmaps &icon);

} // namespace icon_pixels
