// The native helper library for Linux: the same nine C exports the client binds on Windows, built and
// installed with the client (lib_win/libkelvovpn.so beside the executable).
//
// Linux has no per-program firewall rules to keep, so the rules are recorded in a small text file:
//   $KELVO_DEVKIT_FIREWALL_STATE, else "kelvo-vpn/firewall-state.txt" in the user's state folder
//   ($XDG_STATE_HOME, else ~/.local/state): the library's own folder is not writable once installed.
// Each line is "rule <program> <path>" or "sticky <program>" (deletes then leave the rules in place).
// Every call is also appended to "<state file>.log" ("check singbox", "delete xray", "add singbox <path>").
//
// The "job object" is a keeper process forked on the first assignment. It holds the read end of a
// pipe whose write end only the client holds; when the client dies for any reason (SIGKILL included)
// the pipe closes and the keeper kills every process that was assigned to it.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#define KELVO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex g_mutex;
int g_outstandingStrings = 0;

char *newString(const std::string &text)
{
    char *p = static_cast<char *>(std::malloc(text.size() + 1));
    std::memcpy(p, text.c_str(), text.size() + 1);
    ++g_outstandingStrings;
    return p;
}

// ---- firewall state ---------------------------------------------------------------------------------

std::string libraryDir()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&libraryDir), &info) && info.dli_fname) {
        std::string path = info.dli_fname;
        const auto slash = path.rfind('/');
        return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    }
    return ".";
}

// Creates each missing folder of an absolute path.
void makeFolders(const std::string &path)
{
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0700);
    ::mkdir(path.c_str(), 0700);
}

std::string statePath()
{
    if (const char *env = std::getenv("KELVO_DEVKIT_FIREWALL_STATE"); env && *env)
        return env;
    std::string folder;
    if (const char *state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
        folder = state;
    else if (const char *home = std::getenv("HOME"); home && *home == '/')
        folder = std::string(home) + "/.local/state";
    else
        return libraryDir() + "/firewall-state.txt";
    folder += "/kelvo-vpn";
    makeFolders(folder);
    return folder + "/firewall-state.txt";
}

std::vector<std::string> readLines(const std::string &path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

void writeLines(const std::string &path, const std::vector<std::string> &lines)
{
    std::ofstream out(path, std::ios::trunc);
    for (const auto &l : lines)
        out << l << '\n';
}

void journal(const std::string &entry)
{
    std::ofstream out(statePath() + ".log", std::ios::app);
    out << entry << '\n';
}

// Static answers: the check/add/delete results stay owned by the library.
const char *kTrue = "true";
const char *kFalse = "false";
const char *kOk = "ok";

const char *check(const char *program)
{
    std::lock_guard lock(g_mutex);
    journal(std::string("check ") + program);
    const std::string prefix = std::string("rule ") + program + " ";
    for (const auto &l : readLines(statePath()))
        if (l.rfind(prefix, 0) == 0)
            return kTrue;
    return kFalse;
}

const char *removeOne(const char *program)
{
    std::lock_guard lock(g_mutex);
    journal(std::string("delete ") + program);
    auto lines = readLines(statePath());
    const std::string prefix = std::string("rule ") + program + " ";
    for (const auto &l : lines)
        if (l == std::string("sticky ") + program)
            return kOk;
    for (auto it = lines.begin(); it != lines.end(); ++it) {
        if (it->rfind(prefix, 0) == 0) {
            lines.erase(it);
            break;
        }
    }
    writeLines(statePath(), lines);
    return kOk;
}

const char *add(const char *program, const char *path)
{
    std::lock_guard lock(g_mutex);
    const std::string p = path ? path : "";
    journal(std::string("add ") + program + " " + p);
    auto lines = readLines(statePath());
    lines.push_back(std::string("rule ") + program + " " + p);
    writeLines(statePath(), lines);
    return kOk;
}

// ---- job keeper ---------------------------------------------------------------------------------------

int g_jobPipe = -1;          // write end, client side (close-on-exec)
std::vector<int32_t> g_assigned;

// Runs in the forked keeper: only async-signal-safe calls from here on.
[[noreturn]] void keeperMain(int readFd)
{
    // Let go of every other descriptor the client had, so the keeper holds nothing of it.
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != readFd)
            close(fd);
    signal(SIGINT, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);

    constexpr int maxMembers = 256;
    int pidfds[maxMembers];
    int32_t pids[maxMembers];
    int count = 0;
    for (;;) {
        int32_t pid = 0;
        const ssize_t n = read(readFd, &pid, sizeof pid);
        if (n == sizeof pid) {
            if (count < maxMembers) {
                pids[count] = pid;
                pidfds[count] = int(syscall(SYS_pidfd_open, pid, 0));
                ++count;
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break; // end of file: the client is gone
    }
    for (int i = 0; i < count; ++i) {
        if (pidfds[i] >= 0)
            syscall(SYS_pidfd_send_signal, pidfds[i], SIGKILL, nullptr, 0);
        else
            kill(pids[i], SIGKILL);
    }
    _exit(0);
}

bool startKeeper()
{
    if (g_jobPipe >= 0)
        return true;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    const pid_t keeper = fork();
    if (keeper < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (keeper == 0) {
        close(fds[1]);
        keeperMain(fds[0]);
    }
    close(fds[0]);
    g_jobPipe = fds[1];
    return true;
}

bool isChildOfThisProcess(int32_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat))
        return false;
    // "pid (comm) state ppid ..." — comm may hold spaces and parentheses; skip to the last ')'.
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    long ppid = 0;
    rest >> state >> ppid;
    return ppid == long(getpid()) && state != 'Z';
}

std::string exeName(int32_t pid)
{
    char buf[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    std::string path(buf, size_t(n));
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool alive(int32_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat))
        return false;
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

} // namespace

KELVO_EXPORT char *AssignToJobObject(int32_t pid)
{
    std::lock_guard lock(g_mutex);
    if (pid <= 0 || !isChildOfThisProcess(pid))
        return newString("Error: process " + std::to_string(pid) + " is not a child of this process");
    if (!startKeeper())
        return newString(std::string("Error: cannot create the job: ") + std::strerror(errno));
    if (write(g_jobPipe, &pid, sizeof pid) != sizeof pid)
        return newString(std::string("Error: cannot assign the process: ") + std::strerror(errno));
    g_assigned.push_back(pid);
    return newString("Process " + std::to_string(pid) + " assigned to the job");
}

KELVO_EXPORT void FreeString(char *text)
{
    if (!text)
        return;
    std::lock_guard lock(g_mutex);
    --g_outstandingStrings;
    std::free(text);
}

// Stops the tied sing-box child: a polite SIGTERM, then SIGKILL after a second.
KELVO_EXPORT void StopSingBox()
{
    std::vector<int32_t> targets;
    {
        std::lock_guard lock(g_mutex);
        for (int32_t pid : g_assigned)
            if (alive(pid) && exeName(pid).rfind("sing-box", 0) == 0)
                targets.push_back(pid);
    }
    for (int32_t pid : targets)
        kill(pid, SIGTERM);
    for (int i = 0; i < 20; ++i) {
        bool any = false;
        for (int32_t pid : targets)
            any = any || alive(pid);
        if (!any)
            return;
        const timespec pause{0, 50'000'000};
        nanosleep(&pause, nullptr);
    }
    for (int32_t pid : targets)
        if (alive(pid))
            kill(pid, SIGKILL);
}

KELVO_EXPORT const char *CheckFirewallRule() { return check("singbox"); }
KELVO_EXPORT const char *DeleteFirewallRule() { return removeOne("singbox"); }
KELVO_EXPORT const char *AddFirewallRule(const char *path) { return add("singbox", path); }
KELVO_EXPORT const char *CheckXrayFirewallRule() { return check("xray"); }
KELVO_EXPORT const char *DeleteXrayFirewallRule() { return removeOne("xray"); }
KELVO_EXPORT const char *AddXrayFirewallRule(const char *path) { return add("xray", path); }

// Devkit only: how many texts returned by AssignToJobObject have not been freed yet.
KELVO_EXPORT int DevkitOutstandingStrings()
{
    std::lock_guard lock(g_mutex);
    return g_outstandingStrings;
}
