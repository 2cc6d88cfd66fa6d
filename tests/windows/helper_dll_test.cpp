// The helper DLL as the client binds it: its nine exports by name, the job that ends the proxy programs
// with the client, the stopping of sing-box, and the firewall rules where the system has them.

#include "windows_test_support.h"

#include <cstdint>
#include <string>

namespace {

using namespace windows_test;

// The signatures the client declares (platform/kelvo_dll.cpp): the C calling convention, texts as UTF-8.
using TextFn = char *(*)();
using TextArgFn = char *(*)(const char *);
using AssignFn = char *(*)(std::int32_t);
using FreeFn = void (*)(char *);
using VoidFn = void (*)();

class HelperDll : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dll = LoadLibraryW(helperDll().c_str());
        ASSERT_NE(dll, nullptr) << "LoadLibrary failed: " << GetLastError();
    }

    template <class Fn> Fn bind(const char *name)
    {
        return reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(dll, name)));
    }

    std::string assign(DWORD id)
    {
        char *answer = bind<AssignFn>("AssignToJobObject")(std::int32_t(id));
        std::string text = answer ? answer : "(null)";
        bind<FreeFn>("FreeString")(answer);
        return text;
    }

    HMODULE dll = nullptr;
};

TEST_F(HelperDll, ExportsTheNineFunctionsByTheirPlainNames)
{
    for (const char *name :
         {"AssignToJobObject", "FreeString", "StopSingBox", "CheckFirewallRule", "DeleteFirewallRule",
          "AddFirewallRule", "CheckXrayFirewallRule", "DeleteXrayFirewallRule", "AddXrayFirewallRule"})
        EXPECT_NE(GetProcAddress(dll, name), nullptr) << name;
    // No decorated or C++ names stand in for them.
    EXPECT_EQ(GetProcAddress(dll, "_AssignToJobObject@4"), nullptr);
}

TEST_F(HelperDll, AProcessThatIsNoChildIsRefused)
{
    PipedProcess stranger(L"sleep 600000");
    // The child's own child is not ours.
    PipedProcess spawner(L"spawn 600000");
    const DWORD grandchild = DWORD(std::strtoul(spawner.readLine().c_str(), nullptr, 10));
    ASSERT_NE(grandchild, 0u);
    EXPECT_NE(assign(grandchild).find("Error"), std::string::npos);
    EXPECT_NE(assign(GetCurrentProcessId()).find("Error"), std::string::npos);
    EXPECT_NE(assign(0).find("Error"), std::string::npos);
    endProcess(grandchild);
}

TEST_F(HelperDll, AChildIsAssignedAndTheAnswerIsFreedByTheLibrary)
{
    PipedProcess child(L"sleep 600000");
    const std::string answer = assign(GetProcessId(child.handle()));
    EXPECT_EQ(answer.find("Error"), std::string::npos) << answer;
    EXPECT_NE(answer.find(std::to_string(GetProcessId(child.handle()))), std::string::npos);
}

// The client dies without a word (a crash, the task manager): its programs go with it.
TEST(HelperDllJob, TheJobEndsTheChildWhenTheParentDies)
{
    PipedProcess parent(L"parent \"" + helperDll().wstring() + L"\" assign");
    const DWORD child = DWORD(std::strtoul(parent.readLine().c_str(), nullptr, 10));
    ASSERT_NE(child, 0u) << "the parent could not start and tie its child";
    EXPECT_FALSE(processEnds(child, 200));
    TerminateProcess(parent.handle(), 1);
    EXPECT_TRUE(processEnds(child, 10000));
    endProcess(child);
}

// Without the job the child outlives its parent: the case above holds because of the job.
TEST(HelperDllJob, AnUntiedChildOutlivesItsParent)
{
    PipedProcess parent(L"parent none keep");
    const DWORD child = DWORD(std::strtoul(parent.readLine().c_str(), nullptr, 10));
    ASSERT_NE(child, 0u);
    TerminateProcess(parent.handle(), 1);
    EXPECT_FALSE(processEnds(child, 1500));
    endProcess(child);
}

TEST_F(HelperDll, StopSingBoxEndsTheTiedSingBoxOnly)
{
    TempFolder folder;
    std::filesystem::copy_file(childProgram(), folder.path() / L"sing-box.exe");
    std::filesystem::copy_file(childProgram(), folder.path() / L"xray.exe");
    const auto start = [](const std::filesystem::path &program) {
        std::wstring line = L"\"" + program.wstring() + L"\" sleep 600000";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info);
        CloseHandle(info.hThread);
        return info;
    };
    const PROCESS_INFORMATION singBox = start(folder.path() / L"sing-box.exe");
    const PROCESS_INFORMATION xray = start(folder.path() / L"xray.exe");
    ASSERT_NE(singBox.hProcess, nullptr);
    ASSERT_NE(xray.hProcess, nullptr);
    EXPECT_EQ(assign(singBox.dwProcessId).find("Error"), std::string::npos);
    EXPECT_EQ(assign(xray.dwProcessId).find("Error"), std::string::npos);

    bind<VoidFn>("StopSingBox")();
    EXPECT_EQ(WaitForSingleObject(singBox.hProcess, 0), WAIT_OBJECT_0) << "StopSingBox returned before sing-box ended";
    EXPECT_EQ(WaitForSingleObject(xray.hProcess, 0), WAIT_TIMEOUT);
    TerminateProcess(xray.hProcess, 1);
    WaitForSingleObject(xray.hProcess, 5000);
    CloseHandle(singBox.hProcess);
    CloseHandle(xray.hProcess);
}

// Windows Firewall through its COM interface. Wine's firewall objects do not keep rules: detected and
// skipped with the system's answer, never counted as passing.
TEST_F(HelperDll, FirewallRulesAreAddedCheckedAndRemoved)
{
    const auto check = bind<TextFn>("CheckXrayFirewallRule");
    const auto add = bind<TextArgFn>("AddXrayFirewallRule");
    const auto remove = bind<TextFn>("DeleteXrayFirewallRule");
    // Wine takes a rule and answers "not implemented" when asked for it.
    const std::string before = check();
    if (before.rfind("Error", 0) == 0)
        GTEST_SKIP() << "this system keeps no firewall rules (" << (underWine() ? "Wine " + wineVersion() : "Windows")
                     << "): " << before;
    const std::string added = add("C:\\Program Files\\Kelvo VPN\\lib_win\\xray.exe");
    if (added.rfind("Error", 0) == 0)
        GTEST_SKIP() << "the firewall refuses changes (not elevated?): " << added;
    EXPECT_STREQ(check(), "true");
    for (int i = 0; i < 10 && std::string(check()) == "true"; ++i)
        remove();
    EXPECT_STREQ(check(), "false");
}

TEST_F(HelperDll, AFirewallRuleWithoutAPathIsRefused)
{
    EXPECT_EQ(std::string(bind<TextArgFn>("AddFirewallRule")("")).rfind("Error", 0), 0u);
    EXPECT_EQ(std::string(bind<TextArgFn>("AddFirewallRule")(nullptr)).rfind("Error", 0), 0u);
}

} // namespace
