// The launcher-folder resolution on a real Windows file system: drive letters, backslashes, names that
// differ only in case, hidden folders.

#include "platform/windows/native/squirrel_launcher.h"
#include "windows_test_support.h"

namespace {

using namespace windows_test;

class SquirrelLayout : public ::testing::Test
{
protected:
    // The application's folder under %LOCALAPPDATA%-like layout, with the launcher and the given files.
    std::filesystem::path install(const std::wstring &app, std::initializer_list<const wchar_t *> files)
    {
        const std::filesystem::path root = folder.path() / L"AppData" / L"Local" / app;
        writeFile(root / L"Update.exe", "MZ");
        for (const wchar_t *file : files) {
            const std::filesystem::path path = root / file;
            if (std::wstring(file).back() == L'\\')
                std::filesystem::create_directories(path);
            else
                writeFile(path, "MZ");
        }
        return root;
    }

    TempFolder folder;
};

TEST_F(SquirrelLayout, TheNewestVersionFoldersApplicationIsFound)
{
    const auto root = install(L"Chat", {L"app-1.2.9\\Chat.exe", L"app-1.2.10\\Chat.exe", L"app-1.2.10\\chat_helper.exe",
                                        L"packages\\Chat-1.2.10-full.nupkg"});
    const auto found = win_native::squirrelExecutable(root);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, root / L"app-1.2.10" / L"Chat.exe");
    // The path is a Windows path: drive, backslashes, and it names a file that exists.
    EXPECT_TRUE(found->has_root_name());
    EXPECT_EQ(found->wstring().find(L'/'), std::wstring::npos);
    EXPECT_TRUE(std::filesystem::is_regular_file(*found));
}

TEST_F(SquirrelLayout, NamesMatchWhateverTheirCase)
{
    // The folder "chat" and the file "CHAT.EXE"; a version folder "APP-2.0.0" in capitals.
    const auto root = install(L"chat", {L"APP-2.0.0\\CHAT.EXE", L"APP-2.0.0\\Another.exe", L"app-1.0.0\\chat.exe"});
    const auto found = win_native::squirrelExecutable(root);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->filename(), L"CHAT.EXE");
    EXPECT_EQ(found->parent_path().filename(), L"APP-2.0.0");
}

TEST_F(SquirrelLayout, AHiddenVersionFolderCountsAndHelpersNeverDo)
{
    const auto root =
        install(L"Tool", {L"app-3.0.0\\Squirrel.exe", L"app-3.0.0\\crashpad_handler.exe", L"app-2.5.0\\Main.exe"});
    SetFileAttributesW((root / L"app-2.5.0").c_str(), FILE_ATTRIBUTE_HIDDEN);
    const auto found = win_native::squirrelExecutable(root);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, root / L"app-2.5.0" / L"Main.exe");
}

TEST_F(SquirrelLayout, AFolderWithoutVersionsOrThatIsGoneGivesNothing)
{
    EXPECT_FALSE(win_native::squirrelExecutable(install(L"Bare", {L"packages\\Bare.exe", L"data\\"})));
    EXPECT_FALSE(win_native::squirrelExecutable(folder.path() / L"Gone"));
    EXPECT_FALSE(win_native::squirrelExecutable(L"Z:\\no\\such\\folder"));
}

TEST(SquirrelVersions, LowerCaseFollowsTheSystem)
{
    EXPECT_EQ(win_native::lowerName(u"APP-1.0 \u0427\u0410\u0422.EXE"), u"app-1.0 \u0447\u0430\u0442.exe");
}

} // namespace
