/*
 * Fetches a file's large icon from the shell and copies its colour bitmap, and where needed its
 * mask, into plain pixel buffers. shellIconBits gets the icon, splits it into two bitmaps, checks
 * their size and hands them to readBitmapBgra, which has GDI convert them to 32-bit rows. The
 * handles are owned by Finally guards, so an early return at a later step still frees what was
 * acquired before it.
 */
#include "platform/windows/native/shell_icon.h"

#include <shellapi.h>

namespace win_native {

namespace {

// Releases what it holds on every way out.
template <class F> struct Finally {
    // Runs in the destructor, so guards fire in reverse order of declaration.
    F f;
    ~Finally() { f(); }
};
template <class F> Finally(F) -> Finally<F>;

// Asks for 32 bits per pixel whatever the bitmap's own depth, so a mask comes back in the same
// layout as the colours.
std::optional<std::vector<unsigned char>> readBitmapBgra(HBITMAP bitmap, int width, int height)
{
    HDC dc = GetDC(nullptr);
    if (!dc)
        return std::nullopt;
    Finally releaseDc{[dc] { ReleaseDC(nullptr, dc); }};
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // rows top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // At 32 bits a row needs no padding; a 32 x 32 icon takes 4096 bytes.
    std::vector<unsigned char> pixels(std::size_t(width) * std::size_t(height) * 4);
    if (GetDIBits(dc, bitmap, 0, UINT(height), pixels.data(), &info, DIB_RGB_COLORS) == 0)
        return std::nullopt;
    return pixels;
}

} // namespace

std::optional<IconBits> shellIconBits(const std::filesystem::path &file, int maxSide, IconHandles *handles)
{
    // The shell call expects backslashes, so forward slashes are turned first.
    const std::wstring native = std::filesystem::path(file).make_preferred().wstring();
    SHFILEINFOW shellInfo{};
    if (SHGetFileInfoW(native.c_str(), 0, &shellInfo, sizeof shellInfo, SHGFI_ICON | SHGFI_LARGEICON) == 0
        || !shellInfo.hIcon)
        return std::nullopt;
    const HICON icon = shellInfo.hIcon;
    Finally destroyIcon{[icon] { DestroyIcon(icon); }};
    // A record of the handle value, not ownership: the guard destroys the icon on return.
    if (handles)
        handles->icon = icon;

    ICONINFO iconInfo{};
    if (!GetIconInfo(icon, &iconInfo))
        return std::nullopt;
    // GetIconInfo hands out copies of both bitmaps: ours to delete on every path.
    Finally deleteBitmaps{[&iconInfo] {
        if (iconInfo.hbmColor)
            DeleteObject(iconInfo.hbmColor);
        if (iconInfo.hbmMask)
            DeleteObject(iconInfo.hbmMask);
    }};
    if (handles) {
        handles->color = iconInfo.hbmColor;
        handles->mask = iconInfo.hbmMask;
    }
    if (!iconInfo.hbmColor) // a monochrome icon
        return std::nullopt;
    BITMAP bitmap{};
    if (GetObjectW(iconInfo.hbmColor, sizeof bitmap, &bitmap) == 0)
        return std::nullopt;
    const int width = bitmap.bmWidth, height = bitmap.bmHeight;
    // Checked before the buffers are sized from these numbers.
    if (width <= 0 || height <= 0 || width > maxSide || height > maxSide)
        return std::nullopt;
    IconBits bits;
    bits.width = width;
    bits.height = height;
    auto color = readBitmapBgra(iconInfo.hbmColor, width, height);
    if (!color)
        return std::nullopt;
    bits.color = std::move(*color);
    // The mask matters only to an icon whose colour pixels carry no alpha at all.
    bool anyAlpha = false;
    // Alpha is the fourth byte of a pixel, hence the start at 3 and the step of 4; the first
    // non-zero one ends the search.
    for (std::size_t i = 3; i < bits.color.size() && !anyAlpha; i += 4)
        anyAlpha = bits.color[i] != 0;
    if (!anyAlpha && iconInfo.hbmMask)
        bits.mask = readBitmapBgra(iconInfo.hbmMask, width, height);
    return bits;
}

} // namespace win_native
