/*
 * Checks that WinPaths joins relative paths to a base folder and remembers its data folder after
 * the first request. The base folder and the cached answer are shared by the whole process, so the
 * tests reset them.
 */
#include "core/utils/win_paths.h"

#include "test_support.h"

namespace {

TEST(WinPathsTest, ResolveAppendsTheRelativePathUnchanged)
{
    WinPaths::setBaseDirForTests(QStringLiteral("/opt/kelvo"));
    EXPECT_EQ(WinPaths::resolve(QStringLiteral("lib_win/kelvovpn.dll")),
              QStringLiteral("/opt/kelvo/lib_win/kelvovpn.dll"));
    WinPaths::resetForTests();
    // By default: the running executable's folder.
    EXPECT_EQ(WinPaths::resolve(QStringLiteral("x")), QCoreApplication::applicationDirPath() + QStringLiteral("/x"));
}

TEST(WinPathsTest, DataDirIsCreatedOnceThenAnsweredFromCache)
{
    WinPaths::resetForTests();
    const QString first = await(WinPaths::dataDir());
    EXPECT_TRUE(first.endsWith(QStringLiteral("/runtime")));
    EXPECT_TRUE(QDir(first).exists());
    // With the folder gone, a second request that created it again would be noticed below.
    ASSERT_TRUE(QDir(first).removeRecursively());
    // The cached answer does not touch the file system again.
    EXPECT_EQ(await(WinPaths::dataDir()), first);
    EXPECT_FALSE(QDir(first).exists());
    WinPaths::resetForTests();
}

} // namespace
