#include "platform/app_icon.h"

#include "core/utils/logger.h"
#include "platform/icon_pixels.h"

#include <QDir>
#include <QScopeGuard>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <shellapi.h>

#include <exception>
#include <string>

namespace {

// The pixels of a bitmap as 32-bit top-down rows (blue, green, red, alpha); nothing when GDI fails.
std::optional<QByteArray> readBitmapBgra(HBITMAP bitmap, int width, int height)
{
    HDC dc = GetDC(nullptr);
    if (!dc)
        return std::nullopt;
    const auto releaseDc = qScopeGuard([dc] { ReleaseDC(nullptr, dc); });
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // rows top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    QByteArray pixels(qsizetype(width) * height * 4, '\0');
    if (GetDIBits(dc, bitmap, 0, UINT(height), pixels.data(), &info, DIB_RGB_COLORS) == 0)
        return std::nullopt;
    return pixels;
}

std::optional<QByteArray> hIconToPng(HICON icon)
{
    ICONINFO info{};
    if (!GetIconInfo(icon, &info))
        return std::nullopt;
    // GetIconInfo hands out copies of both bitmaps; they are ours to delete on every path.
    const auto deleteBitmaps = qScopeGuard([&info] {
        if (info.hbmColor)
            DeleteObject(info.hbmColor);
        if (info.hbmMask)
            DeleteObject(info.hbmMask);
    });
    if (!info.hbmColor) // a monochrome icon
        return std::nullopt;
    BITMAP bitmap{};
    if (GetObjectW(info.hbmColor, sizeof bitmap, &bitmap) == 0)
        return std::nullopt;
    icon_pixels::IconBitmaps bitmaps;
    bitmaps.width = bitmap.bmWidth;
    bitmaps.height = bitmap.bmHeight;
    const int width = bitmap.bmWidth, height = bitmap.bmHeight;
    bitmaps.readColor = [&info, width, height] { return readBitmapBgra(info.hbmColor, width, height); };
    if (info.hbmMask)
        bitmaps.readMask = [&info, width, height] { return readBitmapBgra(info.hbmMask, width, height); };
    return icon_pixels::iconToPng(bitmaps);
}

// The shell's large icon of an executable as PNG bytes.
std::optional<QByteArray> extractWindowsExeIconPng(const QString &path)
{
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    SHFILEINFOW file{};
    if (SHGetFileInfoW(native.c_str(), 0, &file, sizeof file, SHGFI_ICON) == 0 || !file.hIcon)
        return std::nullopt;
    const auto destroyIcon = qScopeGuard([&file] { DestroyIcon(file.hIcon); });
    try {
        return hIconToPng(file.hIcon);
    } catch (const std::exception &e) {
        AppLogger::warning(QStringLiteral("extractWindowsExeIconPng failed: ") + QString::fromUtf8(e.what()),
                           QStringLiteral("SplitTun"));
        return std::nullopt;
    }
}

} // namespace

QCoro::Task<std::optional<QByteArray>> extractAppIconPng(ResolvedApp app)
{
    co_return extractWindowsExeIconPng(app.path);
}
