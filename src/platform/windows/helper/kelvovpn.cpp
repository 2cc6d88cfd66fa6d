// The native helper library for Windows (lib_win/kelvovpn.dll): the nine C exports the client binds.
//
// The job: one job object per client process, created on the first assignment with "kill on job
// close". Only the client holds its handle, so when the client ends for any reason the system closes
// the handle and ends every process in the job. Only a child of the calling process can be assigned.
//
// The firewall rules: inbound "allow" rules of Windows Firewall (INetFwPolicy2) for the two programs,
// named "Kelvo VPN sing-box" and "Kelvo VPN xray". Changing them needs administrator rights; the client
// runs elevated. A failure is answered as "Error: …" (the client ignores these answers).
//
// Texts: AssignToJobObject's answer is allocated here and freed by FreeString; every other answer is
// the library's own (a constant, or a per-thread buffer valid until the next call on that thread).

#include <windows.h>

#include <netfw.h>
#include <oleauto.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#define KELVO_EXPORT extern "C" __declspec(dllexport)

namespace {

std::mutex g_mutex;
HANDLE g_job = nullptr; // never closed: it ends with the client, and the children with it

struct Member {
    DWORD id;
    HANDLE process; // SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION
};
std::vector<Member> g_members;

char *newString(const std::string &text)
{
    char *p = static_cast<char *>(std::malloc(text.size() + 1));
    if (p)
        std::memcpy(p, text.c_str(), text.size() + 1);
    return p;
}

std::wstring wide(const char *text)
{
    if (!text || !*text)
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring out(size_t(n > 0 ? n - 1 : 0), L'\0');
    if (n > 1)
        MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), n);
    return out;
}

std::string describe(DWORD code)
{
    char *buffer = nullptr;
    const DWORD n =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<char *>(&buffer), 0, nullptr);
    std::string text = n && buffer ? std::string(buffer, n) : std::string();
    if (buffer)
        LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text + " (" + std::to_string(code) + ")";
}

// The parent of a process, from the system's snapshot of processes.
bool isChildOfThisProcess(DWORD id)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    bool child = false;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == id) {
            child = entry.th32ParentProcessID == GetCurrentProcessId();
            break;
        }
    }
    CloseHandle(snapshot);
    return child;
}

bool running(HANDLE process) { return WaitForSingleObject(process, 0) == WAIT_TIMEOUT; }

std::wstring imageName(HANDLE process)
{
    wchar_t path[MAX_PATH * 2];
    DWORD size = DWORD(std::size(path));
    if (!QueryFullProcessImageNameW(process, 0, path, &size))
        return {};
    std::wstring name(path, size);
    const auto slash = name.find_last_of(L"\\/");
    return slash == std::wstring::npos ? name : name.substr(slash + 1);
}

// ---- firewall ---------------------------------------------------------------------------------------

const char *kTrue = "true";
const char *kFalse = "false";
const char *kOk = "ok";

thread_local std::string t_answer;

const char *answer(const std::string &text)
{
    t_answer = text;
    return t_answer.c_str();
}

std::string hresultText(const char *what, HRESULT result)
{
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(result));
    return std::string("Error: ") + what + " failed (" + code + ")";
}

// COM on the calling thread for the length of one call; a thread that already has it (the client's
// window thread, a single-threaded apartment) keeps its own. Otherwise the multithreaded apartment: it
// needs no message loop on a thread that has none, and the firewall objects live in either.
class ComScope
{
public:
    ComScope()
        : m_result(CoInitializeEx(nullptr, COINIT_MULTITHREADED))
    {
    }
    ~ComScope()
    {
        if (SUCCEEDED(m_result))
            CoUninitialize();
    }

private:
    HRESULT m_result;
};

template <class T> struct ComPtr {
    T *p = nullptr;
    ~ComPtr()
    {
        if (p)
            p->Release();
    }
    T **out() { return &p; }
    T *operator->() const { return p; }
};

struct Bstr {
    BSTR b;
    explicit Bstr(const std::wstring &text)
        : b(SysAllocStringLen(text.data(), UINT(text.size())))
    {
    }
    ~Bstr() { SysFreeString(b); }
};

// NET_FW_IP_PROTOCOL_ANY, which not every SDK's netfw.h names.
constexpr long kAnyProtocol = 256;

std::wstring ruleName(const char *program) { return std::wstring(L"Kelvo VPN ") + wide(program); }

// The rule collection, or the error answer.
HRESULT openRules(ComPtr<INetFwRules> &rules, std::string *error)
{
    ComPtr<INetFwPolicy2> policy;
    HRESULT hr = CoCreateInstance(__uuidof(NetFwPolicy2), nullptr, CLSCTX_INPROC_SERVER, __uuidof(INetFwPolicy2),
                                  reinterpret_cast<void **>(policy.out()));
    if (FAILED(hr)) {
        *error = hresultText("opening the firewall policy", hr);
        return hr;
    }
    hr = policy->get_Rules(rules.out());
    if (FAILED(hr))
        *error = hresultText("reading the firewall rules", hr);
    return hr;
}

const char *checkRule(const char *program)
{
    std::lock_guard lock(g_mutex);
    ComScope com;
    ComPtr<INetFwRules> rules;
    std::string error;
    if (FAILED(openRules(rules, &error)))
        return answer(error);
    ComPtr<INetFwRule> rule;
    const Bstr name(ruleName(program));
    const HRESULT hr = rules->Item(name.b, rule.out());
    if (SUCCEEDED(hr) && rule.p)
        return kTrue;
    if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
        return kFalse;
    return answer(hresultText("looking up the firewall rule", hr));
}

const char *removeRule(const char *program)
{
    std::lock_guard lock(g_mutex);
    ComScope com;
    ComPtr<INetFwRules> rules;
    std::string error;
    if (FAILED(openRules(rules, &error)))
        return answer(error);
    // Remove takes away one rule of that name.
    const Bstr name(ruleName(program));
    const HRESULT hr = rules->Remove(name.b);
    return SUCCEEDED(hr) ? kOk : answer(hresultText("removing the firewall rule", hr));
}

const char *addRule(const char *program, const char *path)
{
    if (!path || !*path)
        return answer("Error: no program path");
    std::lock_guard lock(g_mutex);
    ComScope com;
    ComPtr<INetFwRules> rules;
    std::string error;
    if (FAILED(openRules(rules, &error)))
        return answer(error);
    ComPtr<INetFwRule> rule;
    HRESULT hr = CoCreateInstance(__uuidof(NetFwRule), nullptr, CLSCTX_INPROC_SERVER, __uuidof(INetFwRule),
                                  reinterpret_cast<void **>(rule.out()));
    if (FAILED(hr))
        return answer(hresultText("creating a firewall rule", hr));
    const Bstr name(ruleName(program)), application(wide(path));
    const Bstr grouping(L"Kelvo VPN");
    if (FAILED(hr = rule->put_Name(name.b)) || FAILED(hr = rule->put_ApplicationName(application.b))
        || FAILED(hr = rule->put_Grouping(grouping.b)) || FAILED(hr = rule->put_Protocol(kAnyProtocol))
        || FAILED(hr = rule->put_Direction(NET_FW_RULE_DIR_IN)) || FAILED(hr = rule->put_Action(NET_FW_ACTION_ALLOW))
        || FAILED(hr = rule->put_Profiles(NET_FW_PROFILE2_ALL)) || FAILED(hr = rule->put_Enabled(VARIANT_TRUE)))
        return answer(hresultText("describing the firewall rule", hr));
    hr = rules->Add(rule.p);
    return SUCCEEDED(hr) ? kOk : answer(hresultText("adding the firewall rule", hr));
}

} // namespace

KELVO_EXPORT char *AssignToJobObject(std::int32_t pid)
{
    std::lock_guard lock(g_mutex);
    const DWORD id = DWORD(pid);
    if (pid <= 0 || !isChildOfThisProcess(id))
        return newString("Error: process " + std::to_string(pid) + " is not a child of this process");
    if (!g_job) {
        HANDLE job = CreateJobObjectW(nullptr, nullptr); // unnamed: no other process can open it
        if (!job)
            return newString("Error: cannot create the job: " + describe(GetLastError()));
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            const DWORD error = GetLastError();
            CloseHandle(job);
            return newString("Error: cannot set up the job: " + describe(error));
        }
        g_job = job;
    }
    HANDLE process =
        OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, id);
    if (!process)
        return newString("Error: cannot open process " + std::to_string(pid) + ": " + describe(GetLastError()));
    if (!running(process)) {
        CloseHandle(process);
        return newString("Error: process " + std::to_string(pid) + " ended before it could be tied");
    }
    if (!AssignProcessToJobObject(g_job, process)) {
        const DWORD error = GetLastError();
        CloseHandle(process);
        return newString("Error: cannot assign process " + std::to_string(pid) + ": " + describe(error));
    }
    // Members that ended give their place up.
    std::erase_if(g_members, [](const Member &m) {
        if (running(m.process))
            return false;
        CloseHandle(m.process);
        return true;
    });
    g_members.push_back({id, process});
    return newString("Process " + std::to_string(pid) + " assigned to the job");
}

KELVO_EXPORT void FreeString(char *text) { std::free(text); }

// Ends the tied sing-box processes and waits (up to five seconds) until they are gone.
KELVO_EXPORT void StopSingBox()
{
    // Under the lock throughout: an assignment meanwhile would close the handles of ended members.
    std::lock_guard lock(g_mutex);
    std::vector<HANDLE> targets;
    for (const Member &m : g_members) {
        const std::wstring name = imageName(m.process);
        const int prefix = int(std::min<size_t>(name.size(), 8));
        if (running(m.process) && CompareStringOrdinal(name.c_str(), prefix, L"sing-box", 8, TRUE) == CSTR_EQUAL)
            targets.push_back(m.process);
    }
    for (HANDLE process : targets)
        TerminateProcess(process, 0);
    if (!targets.empty())
        WaitForMultipleObjects(DWORD(targets.size()), targets.data(), TRUE, 5000);
}

KELVO_EXPORT const char *CheckFirewallRule() { return checkRule("sing-box"); }
KELVO_EXPORT const char *DeleteFirewallRule() { return removeRule("sing-box"); }
KELVO_EXPORT const char *AddFirewallRule(const char *path) { return addRule("sing-box", path); }
KELVO_EXPORT const char *CheckXrayFirewallRule() { return checkRule("xray"); }
KELVO_EXPORT const char *DeleteXrayFirewallRule() { return removeRule("xray"); }
KELVO_EXPORT const char *AddXrayFirewallRule(const char *path) { return addRule("xray", path); }
