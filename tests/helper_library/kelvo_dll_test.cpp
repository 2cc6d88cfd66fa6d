/*
 * Runs KelvoDll against a helper library from the build folder and checks the effects it leaves
 * outside the call. The firewall tests redirect the library's state to a temporary file through an
 * environment variable, call ensureFirewallRules, then read back the resulting rules and the
 * journal of requests. The job tests tie real child processes by pid and watch through QProcess or
 * /proc whether they live or die. The library path and the environment are process-wide, so they
 * are set before the first call and put back afterwards.
 */
#include "platform/kelvo_dll.h"

#include "test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLibrary>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <tuple>
#include <vector>

namespace {

QString helperLibrary() { return QStringLiteral(KELVO_BINARY_DIR "/bin/lib_win/libkelvovpn.so"); }

// A process counts as gone when it no longer exists or is a zombie waiting for its reaper.
bool processGone(qint64 pid)
{
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.isEmpty())
        return true;
    // The name in parentheses may itself hold spaces or brackets, so the last ')' ends it and the
    // state letter stands two characters further on. In "42 (a) b) Z 1" the last ')' is at index 8
    // and the 'Z' at index 10.
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && stat.size() > close + 2 && stat.at(close + 2) == 'Z';
}

class KelvoDllTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        statePath = dir.filePath(QStringLiteral("firewall.txt"));
        // The variable must be in place before a test calls the library. The file itself does not
        // exist yet, so a test starts without rules unless it writes some.
        qputenv("KELVO_DEVKIT_FIREWALL_STATE", statePath.toLocal8Bit());
        KelvoDll::setLibraryPathForTests(helperLibrary());
    }
    void TearDown() override
    {
        qunsetenv("KELVO_DEVKIT_FIREWALL_STATE");
        KelvoDll::resetForTests();
    }
    QStringList journal() const
    {
        // The journal lies beside the state file under the same name plus ".log". Skipping empty
        // parts drops the piece after the final newline, and a missing file gives an empty list.
        return QString::fromUtf8(readFile(statePath + QStringLiteral(".log")))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QStringList rules() const
    {
        return QString::fromUtf8(readFile(statePath)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Removed with everything in it when the fixture is destroyed, which is after TearDown.
    QTemporaryDir dir;
    QString statePath;
};

TEST_F(KelvoDllTest, WithoutRulesEachProgramGetsOneCheckAndOneAddSingBoxFirst)
{
    KelvoDll::ensureFirewallRules(QStringLiteral("/opt/kelvo/lib_win/sing-box.exe"),
                                  QStringLiteral("/opt/kelvo/lib_win/xray.exe"));
    // Comparing the whole list fixes the order and also fails on an extra request, such as a
    // second check or a needless delete.
    EXPECT_EQ(
        journal(),
        (QStringList{QStringLiteral("check singbox"), QStringLiteral("add singbox /opt/kelvo/lib_win/sing-box.exe"),
                     QStringLiteral("check xray"), QStringLiteral("add xray /opt/kelvo/lib_win/xray.exe")}));
}

TEST_F(KelvoDllTest, OldRulesAreReplacedByOneFreshRule)
{
    // Two rules for one program and one for the other, so a single delete would not be enough for
    // singbox.
    writeFile(statePath, "rule singbox /old/a\nrule singbox /old/b\nrule xray /old/x\n");
    KelvoDll::ensureFirewallRules(QStringLiteral("/new/sing-box"), QStringLiteral("/new/xray"));
    EXPECT_EQ(rules(),
              (QStringList{QStringLiteral("rule singbox /new/sing-box"), QStringLiteral("rule xray /new/xray")}));
    EXPECT_EQ(journal().count(QStringLiteral("delete singbox")), 2);
    // Two checks find a rule and lead to a delete, and the third finds none and ends the loop.
    EXPECT_EQ(journal().count(QStringLiteral("check singbox")), 3);
}

TEST_F(KelvoDllTest, ACheckThatAlwaysSaysTrueStopsAfterTenDeletions)
{
    // The sticky lines make the check go on answering yes after a delete, so the loop can end only
    // through its own limit.
    writeFile(statePath, "rule singbox /old\nsticky singbox\nrule xray /old\nsticky xray\n");
    KelvoDll::ensureFirewallRules(QStringLiteral("/s"), QStringLiteral("/x"));
    const QStringList j = journal();
    for (const char *program : {"singbox", "xray"}) {
        const QString name = QLatin1String(program);
        EXPECT_EQ(j.count(QStringLiteral("delete ") + name), 10) << program;
        // One check before each of the ten deletions and one after the last make eleven.
        EXPECT_EQ(j.count(QStringLiteral("check ") + name), 11) << program;
    }
    EXPECT_TRUE(j.contains(QStringLiteral("add singbox /s")));
    // Reaching the limit does not give up the add, and singbox is finished before xray is first
    // checked.
    EXPECT_EQ(j.last(), QStringLiteral("add xray /x"));
    EXPECT_LT(j.indexOf(QStringLiteral("add singbox /s")), j.indexOf(QStringLiteral("check xray")));
}

TEST_F(KelvoDllTest, MissingLibraryFailsEveryCall)
{
    // Replaces the path chosen in SetUp with a file that does not exist in the temporary folder.
    KelvoDll::setLibraryPathForTests(dir.filePath(QStringLiteral("lib_win/kelvovpn-missing.so")));
    EXPECT_THROW(KelvoDll::ensureFirewallRules(QStringLiteral("/s"), QStringLiteral("/x")), KelvoDllError);
    EXPECT_THROW(KelvoDll::stopSingBox(), KelvoDllError);
}

// Reads the library's own count of strings handed out and not yet freed. QLibrary loads the file
// if needed and does not unload it on destruction, so the count read here belongs to the same
// loaded copy KelvoDll uses. Gives -1 when the function cannot be resolved.
int outstandingStrings()
{
    QLibrary lib(helperLibrary());
    auto fn = reinterpret_cast<int (*)()>(lib.resolve("DevkitOutstandingStrings"));
    return fn ? fn() : -1;
}

TEST_F(KelvoDllTest, AssignAnswersAreFreedAndErrorAnswersThrowWithTheWholeText)
{
    // The test compares with this starting value, so strings left from earlier calls in the same
    // process do not matter.
    const int before = outstandingStrings();
    // Process 1 is not our child: the library answers with an error text.
    try {
        KelvoDll::assignToJobObject(1);
        FAIL() << "expected an exception";
    } catch (const KelvoDllError &e) {
        EXPECT_STREQ(e.what(), "AssignToJobObject failed: Error: process 1 is not a child of this process");
    }
    // The error text has been copied into the exception and its original released, so throwing
    // leaves no string behind.
    EXPECT_EQ(outstandingStrings(), before);

    QProcess child;
    child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(child.waitForStarted());
    EXPECT_NO_THROW(KelvoDll::assignToJobObject(child.processId()));
    EXPECT_EQ(outstandingStrings(), before);
    // Killing and then waiting reaps the child before its QProcess is destroyed.
    child.kill();
    child.waitForFinished();
}

TEST_F(KelvoDllTest, StopSingBoxStopsTheTiedSingBoxChildOnly)
{
    const QString singBox = dir.filePath(QStringLiteral("sing-box"));
    // A copy of sleep under another file name gives a process that differs from the second sleeper
    // in its program name and little else.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), singBox));
    QFile::setPermissions(singBox, QFile::ReadOwner | QFile::ExeOwner);
    QProcess capture;
    QProcess other;
    capture.start(singBox, {QStringLiteral("30")});
    other.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(capture.waitForStarted() && other.waitForStarted());
    KelvoDll::assignToJobObject(capture.processId());
    KelvoDll::assignToJobObject(other.processId());

    KelvoDll::stopSingBox();
    // Three seconds is far below the 30 the program would sleep, so finishing in time means it was
    // stopped.
    EXPECT_TRUE(capture.waitForFinished(3000));
    // This child is tied to the job as well, so being tied is not enough to be stopped.
    EXPECT_EQ(other.state(), QProcess::Running);
    other.kill();
    other.waitForFinished();
}

// The processes forked from `parent` that run its own program (the job keeper is one).
std::vector<pid_t> forksOf(pid_t parent)
{
    std::vector<pid_t> out;
    // A fork keeps its parent's executable until it runs another program. Comparing the links
    // therefore leaves out children such as the sleepers, which have the same parent but a
    // different program.
    const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(parent));
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const pid_t pid = pid_t(entry.toInt(&numeric));
        // Entries such as "self" do not convert to a number and are no process folders of their
        // own.
        if (!numeric || pid == parent)
            continue;
        // A process can end between the listing and this open, which is no error here.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid ...": the fields after the last ')'.
        const QByteArray line = stat.readAll();
        // Starting two characters after the ')' makes the state field 0 and the parent pid field
        // 1: "57 (job) S 41 7" gives "S", "41", "7".
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toInt() == parent
            && QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)) == exe)
            out.push_back(pid);
    }
    return out;
}

// How the client ends: killed outright, or terminated by name together with everything that carries its
// name (as `pkill` does), the job keeper included. With it, how many children were tied and ended before
// the one that must die with the client (300: more than the keeper's table holds at once).
enum class ClientEnd { killed, terminatedByName };

class JobObjectEndTest : public ::testing::TestWithParam<std::tuple<int, ClientEnd>>
{};

TEST_P(JobObjectEndTest, TiedChildDiesWithTheClient)
{
    const auto [earlier, end] = GetParam();
    QProcess client;
    client.start(QStringLiteral(KELVO_BINARY_DIR "/tests/helper_library/job_client"),
                 {helperLibrary(), QString::number(earlier)});
    ASSERT_TRUE(client.waitForStarted());
    // The client prints the child's pid once it is tied. The long limit leaves room for the 300
    // earlier children of one case.
    ASSERT_TRUE(client.waitForReadyRead(60000)) << client.readAllStandardError().toStdString();
    const qint64 childPid = client.readLine().trimmed().toLongLong();
    ASSERT_GT(childPid, 0) << client.readAllStandardError().toStdString();
    // Without this check a child that had never lived would pass the test at the end.
    ASSERT_FALSE(processGone(childPid));

    const pid_t clientPid = pid_t(client.processId());
    if (end == ClientEnd::killed) {
        ::kill(clientPid, SIGKILL);
    } else {
        // The keeper must be found before any signal is sent: once the client is dead, its forks
        // get another parent and forksOf would miss them.
        const std::vector<pid_t> keepers = forksOf(clientPid);
        ASSERT_EQ(keepers.size(), 1u);
        ::kill(keepers.front(), SIGTERM);
        ::kill(clientPid, SIGTERM);
    }
    client.waitForFinished();

    QElapsedTimer timer;
    timer.start();
    // The child dies some time after its client, so its state is polled every 20 ms for up to two
    // seconds.
    while (!processGone(childPid) && timer.elapsed() < 2000)
        QThread::msleep(20);
    EXPECT_TRUE(processGone(childPid)) << "child " << childPid << " outlived its client";
    // After a failure the child is still running and would otherwise outlive the test.
    if (!processGone(childPid))
        ::kill(pid_t(childPid), SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(Ends, JobObjectEndTest,
                         ::testing::Values(std::tuple(0, ClientEnd::killed), std::tuple(300, ClientEnd::killed),
                                           std::tuple(0, ClientEnd::terminatedByName)),
                         [](const auto &info) {
                             // Builds names such as "KilledAfter300Children", since a test name
                             // may hold no spaces or punctuation.
                             return (std::get<1>(info.param) == ClientEnd::killed ? std::string("Killed")
                                                                                  : std::string("TerminatedByName"))
                                    + "After" + std::to_string(std::get<0>(info.param)) + "Children";
                         });

// Children started without pipes, so hundreds of them stay within the descriptor limit.
pid_t spawnSleeper()
{
    // The argument list of posix_spawnp takes pointers to non-const char, so the texts are arrays
    // and not literals.
    char sleepProgram[] = "sleep";
    char seconds[] = "600";
    char *args[] = {sleepProgram, seconds, nullptr};
    pid_t pid = 0;
    // posix_spawnp returns 0 on success and an error number otherwise; callers see a pid above 0
    // or -1.
    return posix_spawnp(&pid, "sleep", nullptr, nullptr, args, environ) == 0 ? pid : -1;
}

// The wait reaps the child, so on return the pid no longer exists, not even as a zombie.
void endChild(pid_t pid)
{
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

TEST_F(KelvoDllTest, AFullJobAnswersAnErrorAndTakesChildrenAgainOnceOneEnds)
{
    // Must equal the library's own limit, which the error text below also names.
    constexpr int capacity = 256;
    std::vector<pid_t> children;
    for (int i = 0; i < capacity; ++i) {
        const pid_t pid = spawnSleeper();
        ASSERT_GT(pid, 0);
        children.push_back(pid);
        ASSERT_NO_THROW(KelvoDll::assignToJobObject(pid)) << "child " << i;
    }
    const pid_t extra = spawnSleeper();
    ASSERT_GT(extra, 0);
    try {
        KelvoDll::assignToJobObject(extra);
        // Unlike FAIL, this does not leave the test, so the children are still ended below.
        ADD_FAILURE() << "a full job claimed to tie another process";
    } catch (const KelvoDllError &e) {
        EXPECT_STREQ(e.what(), "AssignToJobObject failed: Error: the job already holds 256 running processes");
    }

    // Frees one place in the job, which the process refused a moment ago then takes.
    endChild(children.back());
    children.pop_back();
    EXPECT_NO_THROW(KelvoDll::assignToJobObject(extra));
    // Takes the place of the ended child in the list, so the loop ends it too and no pid is killed
    // twice.
    children.push_back(extra);
    for (pid_t pid : children)
        endChild(pid);
}

} // namespace

namespace {

// Installed, the library's own folder is read-only: without the override the rules go to the user's
// state folder ($XDG_STATE_HOME, else ~/.local/state), whose missing folders are created.
TEST(KelvoDllStateFolder, RulesAreKeptInTheUsersStateFolder)
{
    struct Case {
        const char *variable;
        const char *folder; // under the temporary folder
    };
    // The second round runs with XDG_STATE_HOME unset, which is what makes the library fall back
    // to HOME.
    for (const Case c : {Case{"XDG_STATE_HOME", "state/kelvo-vpn"}, Case{"HOME", ".local/state/kelvo-vpn"}}) {
        SCOPED_TRACE(c.variable);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QByteArray savedHome = qgetenv("HOME");
        const QByteArray savedState = qgetenv("XDG_STATE_HOME");
        // The override would take precedence over both folders.
        qunsetenv("KELVO_DEVKIT_FIREWALL_STATE");
        qunsetenv("XDG_STATE_HOME");
        // XDG_STATE_HOME names the state folder itself, HOME the folder above ".local/state".
        // Neither "state" nor ".local" exists yet in the temporary folder.
        qputenv(c.variable,
                (QString::fromUtf8(c.variable) == QLatin1String("HOME") ? dir.path()
                                                                        : dir.filePath(QStringLiteral("state")))
                    .toLocal8Bit());
        KelvoDll::setLibraryPathForTests(helperLibrary());
        KelvoDll::ensureFirewallRules(QStringLiteral("/opt/kelvo/sing-box"), QStringLiteral("/opt/kelvo/xray"));
        KelvoDll::resetForTests();
        qputenv("HOME", savedHome);
        // qgetenv gives an empty value for an unset variable, so an empty one is put back as
        // unset.
        if (savedState.isEmpty())
            qunsetenv("XDG_STATE_HOME");
        else
            qputenv("XDG_STATE_HOME", savedState);

        const QString file = dir.filePath(QString::fromUtf8(c.folder) + QStringLiteral("/firewall-state.txt"));
        EXPECT_EQ(QString::fromUtf8(readFile(file)).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                  (QStringList{QStringLiteral("rule singbox /opt/kelvo/sing-box"),
                               QStringLiteral("rule xray /opt/kelvo/xray")}));
    }
}

} // namespace
