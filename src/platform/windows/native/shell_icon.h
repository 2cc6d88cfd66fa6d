#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <vector>

// The shell's large icon of a file, read as pixels. Buffers are width x height x 4 bytes, rows top-down
// without padding, each pixel blue, green, red, alpha (what the client's icon_pixels expects).
namespace win_native {

struct IconBits {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> color;
    // Read only when no colour pixel carries alpha; nothing without a mask or when it cannot be read.
    std::optional<std::vector<unsigned char>> mask;
};

// Every GDI and USER handle the extraction was handed, all of them released before it returns.
struct IconHandles {
    HICON icon = nullptr;
    HBITMAP color = nullptr;
    HBITMAP mask = nullptr;
};

// Nothing when the shell has no icon for the file, the icon is monochrome, either side is not in
// 1..maxSide (nothing is read then) or GDI fails. `handles`, when given, receives what was released.
std::optional<IconBits> shellIconBits(const std::filesystem::path &file, int maxSide, IconHandles *handles = nullptr);

} // namespace win_native
