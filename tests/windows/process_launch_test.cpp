// Programs started without a shell, their arguments arriving as given; runs ended with all they started.

#include "platform/windows/native/process_launch.h"
#include "platform/windows/native/win_text.h"
#include "windows_test_support.h"

#include <shellapi.h>

#include <vector>

namespace {

using namespace windows_test;
using win_native::commandLine;
using win_native::quoteArgument;

// Arguments a shell or a careless quoting would change.
const std::vector<std::wstring> kHardArguments = {
    L"/s",
    L"",
    L"two words",
    L"say \"hi\"",
    L"trailing\\",
    L"trailing space\\",
    L"C:\\Program Files\\Kelvo\\",
    L"\\\\server\\share\\\"x\\\\\"",
    L"a&b|c>d<e^f",
    L"%PATH%",
    L"!x! `y` $(z)",
    L"\u043a\u043b\u044e\u0447 \u2603",
    L"tab\there",
};

std::vector<std::wstring> splitBySystem(const std::wstring &line)
{
    int count = 0;
    wchar_t **parts = CommandLineToArgvW(line.c_str(), &count);
    std::vector<std::wstring> out(parts, parts + count);
    LocalFree(parts);
    return out;
}

TEST(ProcessLaunch, QuotedArgumentsSplitBackAsGiven)
{
    const std::wstring line = commandLine(L"C:\\Program Files\\Kelvo\\update.exe", kHardArguments);
    const std::vector<std::wstring> parts = splitBySystem(line);
    ASSERT_EQ(parts.size(), kHardArguments.size() + 1);
    EXPECT_EQ(parts[0], L"C:\\Program Files\\Kelvo\\update.exe");
    for (std::size_t i = 0; i < kHardArguments.size(); ++i)
        EXPECT_EQ(parts[i + 1], kHardArguments[i]) << "argument " << i;
    // Plain words are left as they are.
    EXPECT_EQ(quoteArgument(L"/s"), L"/s");
    EXPECT_EQ(quoteArgument(L"a\\b"), L"a\\b");
}

// The child's C runtime reads the same arguments: the installer sees "/s" and nothing else.
TEST(ProcessLaunch, TheProgramGetsItsArgumentsWithoutAShell)
{
    TempFolder folder;
    // A program path with a space and a name a shell would split at.
    const std::filesystem::path program = folder.path() / L"Kelvo VPN & co" / L"update.exe";
    std::filesystem::create_directories(program.parent_path());
    std::filesystem::copy_file(childProgram(), program);
    const std::filesystem::path out = folder.path() / L"args.bin";

    std::vector<std::wstring> arguments = {L"args", out.wstring()};
    arguments.insert(arguments.end(), kHardArguments.begin(), kHardArguments.end());
    auto started = win_native::startProcess(program, arguments);
    ASSERT_TRUE(started) << win_native::narrow(started.error());
    ASSERT_EQ(WaitForSingleObject(started->process.get(), 30000), WAIT_OBJECT_0);
    DWORD code = 99;
    GetExitCodeProcess(started->process.get(), &code);
    EXPECT_EQ(code, 0u);

    std::string expected;
    for (const std::wstring &argument : kHardArguments)
        expected += win_native::narrow(argument) + '\0';
    EXPECT_EQ(readFile(out), expected);
}

TEST(ProcessLaunch, OnlyAnAbsoluteExistingProgramIsStarted)
{
    // No search of the current folder or the path.
    auto relative = win_native::startProcess(L"kelvo_test_child.exe", {L"sleep", L"1"});
    ASSERT_FALSE(relative);
    EXPECT_NE(relative.error().find(L"absolute"), std::wstring::npos);
    TempFolder folder;
    EXPECT_FALSE(win_native::startProcess(folder.path() / L"missing.exe", {}));
}

TEST(ProcessLaunch, ARunHandsBackItsOutputAndExitCode)
{
    auto run = win_native::runToCompletion(childProgram(), {L"exit", L"7"}, std::chrono::seconds(30));
    ASSERT_TRUE(run) << win_native::narrow(run.error());
    EXPECT_FALSE(run->timedOut);
    EXPECT_EQ(run->exitCode, 7u);
    EXPECT_EQ(run->output, "bye\r\n");
}

// A PowerShell that outlives its wait is ended with the pnputil it started: here a child that starts a
// grandchild of its own and then hangs.
TEST(ProcessLaunch, ARunThatTimesOutEndsEverythingItStarted)
{
    auto run = win_native::runToCompletion(childProgram(), {L"spawn", L"600000"}, std::chrono::milliseconds(1500));
    ASSERT_TRUE(run) << win_native::narrow(run.error());
    EXPECT_TRUE(run->timedOut);
    const DWORD grandchild = DWORD(std::strtoul(run->output.c_str(), nullptr, 10));
    ASSERT_NE(grandchild, 0u) << run->output;
    EXPECT_TRUE(processEnds(grandchild, 10000));
    endProcess(grandchild);
}

// Ending only the direct child, as a plain kill does, leaves the grandchild running: the case above
// means something only because of the job.
TEST(ProcessLaunch, KillingOnlyTheChildLeavesTheGrandchild)
{
    PipedProcess child(L"spawn 600000");
    const DWORD grandchild = DWORD(std::strtoul(child.readLine().c_str(), nullptr, 10));
    ASSERT_NE(grandchild, 0u);
    TerminateProcess(child.handle(), 1);
    EXPECT_FALSE(processEnds(grandchild, 1500));
    endProcess(grandchild);
}

TEST(ProcessLaunch, TheSystemsPowerShellIsNamedByItsFullPath)
{
    const std::filesystem::path shell = win_native::systemProgram(L"WindowsPowerShell\\v1.0\\powershell.exe");
    EXPECT_TRUE(shell.is_absolute());
    EXPECT_EQ(shell.filename(), L"powershell.exe");
}

} // namespace
