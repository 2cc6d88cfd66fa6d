// What a file picked on Linux stands for: the capture program matches the base name of a process's
// executable, so links are followed to the real file, desktop entries through Exec and PATH, and
// scripts are refused. Real files in a temporary folder.

#include "platform/app_icon.h"
#include "platform/app_resolver.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

using Kind = AppResolveError::Kind;

// Builds a small tree of programs, links and scripts for each test and points PATH at it. PATH
// belongs to the whole process, so the old value is kept and put back in TearDown.
class LinuxAppResolverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QDir().mkpath(bin());
        oldPath = qgetenv("PATH");
        // The test's folder comes first, so names such as tool are found there before a program of
        // the same name installed on the machine.
        qputenv("PATH", QFile::encodeName(bin()) + ":/usr/bin:/bin");
        // A program file as the system builds them, a script, a file that may not run.
        program(u"real-tool"_qs, "\x7f"
                                 "ELF\x02\x01\x01");
        program(u"launcher.sh"_qs, "#!/usr/bin/env python3\nprint('hi')\n");
        // Starts like a program file but gets no permission to run, so that alone sets it apart
        // from real-tool. The literal is split because in "\x7fE" the E would be read as one more
        // hex digit.
        writeFile(bin() + u"/data.bin"_qs, "\x7f"
                                           "ELF");
        // With the next link this makes a chain: tool-link leads to tool, which leads to
        // real-tool. Stopping after one step would give the wrong name.
        QFile::link(bin() + u"/real-tool"_qs, bin() + u"/tool"_qs);
        QFile::link(bin() + u"/tool"_qs, dir.filePath(u"tool-link"_qs)); // a link to a link
        QDir().mkpath(dir.filePath(u"My Apps"_qs));
        // The name is taken relative to bin(), so "../" puts this program beside it, in a folder
        // that is not on PATH.
        program(u"../My Apps/Spaced Tool"_qs, "\x7f"
                                              "ELF");
    }
    void TearDown() override { qputenv("PATH", oldPath); }

    QString bin() const { return dir.filePath(u"bin"_qs); }
    void program(const QString &name, const QByteArray &content)
    {
        const QString path = bin() + u'/' + name;
        writeFile(path, content);
        // Adds the right to run to the permissions the file already has. Files made with writeFile
        // alone, such as data.bin, do without it.
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ExeUser);
    }
    // Returns the path so that an entry can be written in place within a case table. All of a
    // table's entries exist before its loop starts.
    QString entry(const QString &name, const QString &body)
    {
        const QString path = dir.filePath(name);
        writeFile(path, body.toUtf8());
        return path;
    }
    // The temporary folder may itself lie behind a link, so expected paths are made canonical too.
    // For a missing file the result would be empty, which is why the "gone" case spells out its
    // plain path.
    QString real(const QString &name) const { return QFileInfo(bin() + u'/' + name).canonicalFilePath(); }

    QTemporaryDir dir;
    QByteArray oldPath;
};

TEST_F(LinuxAppResolverTest, ExecutablesAndDesktopEntriesResolveToTheRealProgram)
{
    struct Case {
        const char *name;
        QString picked;
        ResolvedApp expected;
    };
    const QString tool = real(u"real-tool"_qs);
    const QString spaced = QFileInfo(dir.filePath(u"My Apps/Spaced Tool"_qs)).canonicalFilePath();
    const QString desktop = u"[Desktop Entry]\nType=Application\nName=Tool\n"_qs;
    // The expected name is the base name of the final file, neither the link's nor the entry's
    // Name. For "Exec=tool --new-window %U" the first word is found on PATH as bin/tool and
    // followed to real-tool. The third value is the entry's Icon, empty when it has none or when a
    // program was picked directly.
    const Case cases[] = {
        {"the program itself", tool, {u"real-tool"_qs, tool, {}}},
        {"a link to a link to it", dir.filePath(u"tool-link"_qs), {u"real-tool"_qs, tool, {}}},
        {"an entry naming it on PATH, with field codes",
         entry(u"a.desktop"_qs, desktop + u"Exec=tool --new-window %U\nIcon=tool-icon\n"_qs),
         {u"real-tool"_qs, tool, u"tool-icon"_qs}},
        {"an entry with a quoted path holding spaces",
         entry(u"b.desktop"_qs, desktop + u"Exec=\""_qs + dir.filePath(u"My Apps/Spaced Tool"_qs) + u"\" %f\n"_qs),
         {u"Spaced Tool"_qs, spaced, {}}},
        {"an entry starting it through env",
         entry(u"c.desktop"_qs, desktop + u"Exec=env LANG=C GDK_BACKEND=x11 tool %u\n"_qs),
         {u"real-tool"_qs, tool, {}}},
        {"only the main group counts; %% is no field code",
         entry(u"d.desktop"_qs,
               u"# Exec=commented\n"_qs + desktop + u"Exec=tool %%done\n[Desktop Action New]\nExec=other\n"_qs),
         {u"real-tool"_qs, tool, {}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto app = resolvePickedApp(c.picked);
        // The streamed error is evaluated only when the assertion fails, so it is not read from a
        // successful result.
        ASSERT_TRUE(app) << int(app.error().kind) << " " << app.error().detail.toStdString();
        EXPECT_EQ(*app, c.expected);
    }
}

TEST_F(LinuxAppResolverTest, ScriptsAndWhatStartsNoProgramAreRefused)
{
    // Opening a FIFO for reading waits for a writer, and here none comes, so a resolver that
    // opened one would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(u"pipe.desktop"_qs)).constData(), 0600), 0);
    // This one has the right to run, so it must be refused for not being a regular file.
    ASSERT_EQ(::mkfifo(QFile::encodeName(bin() + u"/pipe"_qs).constData(), 0700), 0);
    const QString desktop = u"[Desktop Entry]\nType=Application\n"_qs;
    struct Case {
        const char *name;
        QString picked;
        AppResolveError expected;
    };
    // The error's detail depends on its kind: the interpreter line after "#!" for a script, the
    // real path for a file that cannot run, the path or name that was looked for when nothing is
    // found, and the entry's own path when it starts no program.
    const Case cases[] = {
        {"a script: its process is named after the interpreter",
         bin() + u"/launcher.sh"_qs,
         {Kind::script, u"/usr/bin/env python3"_qs}},
        {"an entry that starts a script",
         entry(u"s.desktop"_qs, desktop + u"Exec=launcher.sh %F\n"_qs),
         {Kind::script, u"/usr/bin/env python3"_qs}},
        {"a file that may not run", bin() + u"/data.bin"_qs, {Kind::notExecutable, real(u"data.bin"_qs)}},
        {"a folder", bin(), {Kind::notExecutable, QFileInfo(bin()).canonicalFilePath()}},
        {"a FIFO in a program's place", bin() + u"/pipe"_qs, {Kind::notExecutable, real(u"pipe"_qs)}},
        {"a missing file", bin() + u"/gone"_qs, {Kind::notFound, bin() + u"/gone"_qs}},
        {"an entry without Exec",
         entry(u"n.desktop"_qs, desktop + u"Name=Nothing\n"_qs),
         {Kind::noProgram, dir.filePath(u"n.desktop"_qs)}},
        {"an entry whose Exec is only field codes",
         entry(u"f.desktop"_qs, desktop + u"Exec=%U\n"_qs),
         {Kind::noProgram, dir.filePath(u"f.desktop"_qs)}},
        {"an entry naming a program that is nowhere",
         entry(u"m.desktop"_qs, desktop + u"Exec=no-such-tool\n"_qs),
         {Kind::notFound, u"no-such-tool"_qs}},
        {"a FIFO named like an entry is not waited on",
         dir.filePath(u"pipe.desktop"_qs),
         {Kind::noProgram, dir.filePath(u"pipe.desktop"_qs)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto app = resolvePickedApp(c.picked);
        ASSERT_FALSE(app) << app->name.toStdString();
        EXPECT_EQ(app.error(), c.expected) << int(app.error().kind) << " " << app.error().detail.toStdString();
    }
}

TEST_F(LinuxAppResolverTest, TheIconIsTheEntrysPictureOrAGenericOneAt32Pixels)
{
    // Larger than the 32 pixels expected back, so the picture has to be scaled. Being one flat
    // colour, it keeps a red centre after scaling.
    QImage picture(48, 48, QImage::Format_ARGB32);
    picture.fill(QColor(255, 0, 0));
    const QString iconFile = dir.filePath(u"tool.png"_qs);
    ASSERT_TRUE(picture.save(iconFile));

    const auto own = await(extractAppIconPng({u"real-tool"_qs, real(u"real-tool"_qs), iconFile}));
    ASSERT_TRUE(own);
    const QImage ownImage = QImage::fromData(*own, "PNG");
    EXPECT_EQ(ownImage.size(), QSize(32, 32));
    EXPECT_EQ(QColor(ownImage.pixel(16, 16)), QColor(255, 0, 0));

    // No name, a name that cannot be found and a path to a missing file must each still give a
    // picture and not an empty result.
    for (const QString name : {QString(), u"no-such-icon-anywhere"_qs, dir.filePath(u"missing.png"_qs)}) {
        SCOPED_TRACE(name.toStdString());
        const auto generic = await(extractAppIconPng({u"real-tool"_qs, real(u"real-tool"_qs), name}));
        ASSERT_TRUE(generic);
        const QImage image = QImage::fromData(*generic, "PNG");
        EXPECT_EQ(image.size(), QSize(32, 32));
        // Differing from the red centre shows that the generic picture was used and not the one
        // from the earlier call.
        EXPECT_NE(image.pixel(16, 16), ownImage.pixel(16, 16));
    }
}

} // namespace
