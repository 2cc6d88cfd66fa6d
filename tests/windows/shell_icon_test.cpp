// The shell's icon of a real executable, read as pixels, with every handle given back.

#include "platform/windows/native/shell_icon.h"
#include "windows_test_support.h"

namespace {

using namespace windows_test;

// The child program carries fixtures/child.ico: 32 x 32, red on the left half, blue on the right, an
// 8 x 8 transparent square at the top left.
TEST(ShellIcon, AnExecutablesIconComesBackAsItsPixels)
{
    win_native::IconHandles handles;
    const auto bits = win_native::shellIconBits(childProgram(), 512, &handles);
    ASSERT_TRUE(bits);
    ASSERT_EQ(bits->width, 32);
    ASSERT_EQ(bits->height, 32);
    ASSERT_EQ(bits->color.size(), 32u * 32u * 4u);
    const auto pixel = [&](int x, int y) {
        const unsigned char *p = bits->color.data() + (std::size_t(y) * 32 + std::size_t(x)) * 4;
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(pixel(2, 2)[3], 0) << "the transparent corner";
    EXPECT_EQ(pixel(4, 20), (std::array<int, 4>{0, 0, 255, 255})) << "red, opaque, rows top-down";
    EXPECT_EQ(pixel(28, 3), (std::array<int, 4>{255, 0, 0, 255})) << "blue, opaque";
    // The colour pixels carry alpha, so the mask was never needed.
    EXPECT_FALSE(bits->mask);

    // Every handle the shell and GDI handed out is gone.
    ASSERT_NE(handles.icon, nullptr);
    ASSERT_NE(handles.color, nullptr);
    ICONINFO info{};
    EXPECT_FALSE(GetIconInfo(handles.icon, &info)) << "the icon was not destroyed";
    EXPECT_EQ(GetObjectType(handles.color), 0u) << "the colour bitmap was not deleted";
    if (handles.mask) {
        EXPECT_EQ(GetObjectType(handles.mask), 0u) << "the mask bitmap was not deleted";
    }
}

TEST(ShellIcon, AnIconLargerThanAllowedIsRefusedWithItsHandlesGivenBack)
{
    win_native::IconHandles handles;
    EXPECT_FALSE(win_native::shellIconBits(childProgram(), 16, &handles));
    ASSERT_NE(handles.icon, nullptr);
    ICONINFO info{};
    EXPECT_FALSE(GetIconInfo(handles.icon, &info));
    EXPECT_EQ(GetObjectType(handles.color), 0u);
}

TEST(ShellIcon, AMissingFileHasNoIcon)
{
    TempFolder folder;
    win_native::IconHandles handles;
    EXPECT_FALSE(win_native::shellIconBits(folder.path() / L"missing.exe", 512, &handles));
}

} // namespace
