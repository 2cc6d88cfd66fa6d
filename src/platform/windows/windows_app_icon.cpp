/*
 * Turns the icon of an application's file into PNG bytes. shellIconBits reads the pixels, and
 * iconToPng fetches them through two callbacks. There is no suspension point, so the work runs on
 * the caller's thread.
 */
#include "platform/app_icon.h"

#include "core/utils/logger.h"
#include "platform/icon_pixels.h"
#include "platform/windows/native/shell_icon.h"

#include <exception>

namespace {

// Copies the pixels, so the result does not depend on the vector.
QByteArray bytes(const std::vector<unsigned char> &pixels)
{
    return QByteArray(reinterpret_cast<const char *>(pixels.data()), qsizetype(pixels.size()));
}

} // namespace

QCoro::Task<std::optional<QByteArray>> extractAppIconPng(ResolvedApp app)
{
    const auto bits = win_native::shellIconBits(std::filesystem::path(app.path.toStdWString()), icon_pixels::kMaxSide);
    if (!bits)
        co_return std::nullopt;
    icon_pixels::IconBitmaps bitmaps;
    bitmaps.width = bits->width;
    bitmaps.height = bits->height;
    // Captures by reference, which holds because bits outlives the iconToPng call.
    bitmaps.readColor = [&bits]() -> std::optional<QByteArray> { return bytes(bits->color); };
    // Left unset when there is no mask.
    if (bits->mask)
        bitmaps.readMask = [&bits]() -> std::optional<QByteArray> { return bytes(*bits->mask); };
    try {
        co_return icon_pixels::iconToPng(bitmaps);
    } catch (const std::exception &e) {
        AppLogger::warning(QStringLiteral("extractWindowsExeIconPng failed: ") + QString::fromUtf8(e.what()),
                           QStringLiteral("SplitTun"));
        co_return std::nullopt;
    }
}
