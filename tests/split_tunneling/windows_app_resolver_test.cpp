// The launcher-folder resolution of Windows applications: plain file-system code, run here over
// temporary folders laid out as Squirrel installs applications.

#include "platform/windows_app_resolver.h"
#include "test_support.h"

#include <QDir>
#include <QTemporaryDir>

namespace {

using windows_apps::compareVersion;

TEST(WindowsAppResolverTest, VersionsCompareByTheirRunsOfDigitsAsWholeNumbers)
{
    struct Case {
        const char *a, *b;
        int sign;
    };
    const Case cases[] = {
        {"app-1.0.10", "app-1.0.9", 1},
        {"app-2.0.1", "app-2.0", 1},
        {"app-2.0", "app-2.0.1", -1},
        {"app-1.2.3", "app-1.2.3", 0},
        {"app-01.2", "app-1.2", 0},
        {"app-1.10-beta2", "app-1.10-beta10", -1},
        {"app-3", "app-10", -1},
        // Far beyond any machine integer: still compared as the numbers they are.
        {"app-123456789012345678901234567890", "app-123456789012345678901234567889", 1},
        {"app-current", "app-", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const int r = compareVersion(QString::fromLatin1(c.a), QString::fromLatin1(c.b));
        // Only the sign of the result is promised, so any positive or negative value is folded to
        // 1 or -1 first: for r = 7 this is 1 - 0 = 1.
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
    }
}

TEST(WindowsAppResolverTest, PathPiecesTakeEitherSlash)
{
    for (const QString path :
         {u"C:\\Apps\\Tool\\tool.exe"_qs, u"C:/Apps/Tool/tool.exe"_qs, u"C:/Apps\\Tool/tool.exe"_qs}) {
        // The name is not that of a launcher, so the path must come back character for character,
        // mixed slashes included, although no such file exists in the test.
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(resolveWindowsApp(path), (ResolvedWindowsApp{u"tool.exe"_qs, path}));
    }
    EXPECT_EQ(windows_apps::baseName(u"tool.exe"_qs), u"tool.exe"_qs);
    // Without a slash there is no folder to cut off, and the whole text comes back, not an empty
    // string or a dot.
    EXPECT_EQ(windows_apps::dirName(u"tool.exe"_qs), u"tool.exe"_qs);
    EXPECT_EQ(windows_apps::dirName(u"C:\\Apps\\Tool\\tool.exe"_qs), u"C:\\Apps\\Tool"_qs);
    EXPECT_EQ(windows_apps::dirName(u"C:/Apps/Tool/tool.exe"_qs), u"C:/Apps/Tool"_qs);
}

// A Squirrel installation: the application's folder with the launcher and the given files below it.
class SquirrelFolderTest : public ::testing::Test
{
protected:
    QString install(const QString &appFolder, const QStringList &files)
    {
        const QString root = dir.filePath(appFolder);
        QDir().mkpath(root);
        writeFile(root + u"/Update.exe"_qs, "MZ");
        for (const QString &file : files) {
            const QString path = root + u'/' + file;
            QDir().mkpath(QFileInfo(path).path());
            // An entry ending in a slash stands for an empty folder. QFileInfo::path() keeps
            // everything before the last slash, so mkpath has already created it and there is no
            // file to write.
            if (!file.endsWith(u'/'))
                writeFile(path, "MZ");
        }
        return root;
    }

    QTemporaryDir dir;
};

TEST_F(SquirrelFolderTest, TheLauncherStandsForTheApplicationInItsNewestVersionFolder)
{
    struct Case {
        const char *name;
        QStringList files;
        QString launcher; // as picked, relative to the application folder
        QString expected; // relative to the application folder; the launcher itself when nothing fits
        QString expectedName;
    };
    // In the first case a comparison as text would choose 1.2.9, because 9 sorts after 1. In the
    // third, Squirrel.exe and helper.exe are passed over as helpers and notes.txt is no
    // executable, which leaves Main.exe.
    const Case cases[] = {
        {"the executable named like the folder, newest by number not by text",
         {u"app-1.2.9/Chat.exe"_qs, u"app-1.2.10/Chat.exe"_qs, u"app-1.2.10/chat_helper.exe"_qs},
         u"UPDATE.EXE"_qs,
         u"app-1.2.10/Chat.exe"_qs,
         u"Chat.exe"_qs},
        {"a newest folder with helpers only gives way to the next older",
         {u"app-2.0.0/Update.exe"_qs, u"app-2.0.0/crashpad_handler.exe"_qs, u"app-1.9.0/Chat.exe"_qs},
         u"Update.exe"_qs,
         u"app-1.9.0/Chat.exe"_qs,
         u"Chat.exe"_qs},
        {"without the folder's name, the first that is no helper",
         {u"app-1.0.0/Squirrel.exe"_qs, u"app-1.0.0/helper.exe"_qs, u"app-1.0.0/Main.exe"_qs,
          u"app-1.0.0/notes.txt"_qs},
         u"update.exe"_qs,
         u"app-1.0.0/Main.exe"_qs,
         u"Main.exe"_qs},
        {"the folder's name matches in any case; the file keeps its own",
         {u"app-1.0.0/CHAT.exe"_qs, u"app-1.0.0/Another.exe"_qs},
         u"Update.exe"_qs,
         u"app-1.0.0/CHAT.exe"_qs,
         u"CHAT.exe"_qs},
        {"no version folder: the launcher itself",
         {u"packages/Chat.exe"_qs, u"data/"_qs},
         u"Update.exe"_qs,
         {},
         u"Update.exe"_qs},
        {"version folders without an application: the launcher itself",
         {u"app-1.0.0/crashpad_handler.exe"_qs, u"app-0.9.0/"_qs},
         u"Update.exe"_qs,
         {},
         u"Update.exe"_qs},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own parent, Chat1, Chat2 and so on, so files of earlier cases cannot
        // be found. The last folder stays Chat, because the resolver matches executables against
        // that name.
        const QString root = install(u"Chat"_qs + QString::number(++n) + u"/Chat"_qs, c.files);
        // install() writes Update.exe; the rename gives the file the spelling the case picks,
        // which matters on a file system that tells upper from lower case.
        QFile::rename(root + u"/Update.exe"_qs, root + u'/' + c.launcher);
        const QString picked = root + u'/' + c.launcher;
        const ResolvedWindowsApp app = resolveWindowsApp(picked);
        EXPECT_EQ(app.name, c.expectedName);
        if (c.expected.isEmpty())
            EXPECT_EQ(app.path, picked);
        else
            EXPECT_EQ(QDir::fromNativeSeparators(app.path), root + u'/' + c.expected);
    }
}

TEST_F(SquirrelFolderTest, ALauncherWhoseFolderIsGoneIsUsedAsPicked)
{
    // Nothing creates the folder Gone, so there are no version folders to search, and the result
    // falls back to the picked path.
    const QString picked = dir.filePath(u"Gone/Update.exe"_qs);
    EXPECT_EQ(resolveWindowsApp(picked), (ResolvedWindowsApp{u"Update.exe"_qs, picked}));
}

} // namespace
