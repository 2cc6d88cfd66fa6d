// The native helper library for Linux: the same nine C exports the client binds on Windows, built and
// installed with the client (lib_win/libkelvovpn.so beside the executable).
//
// Linux has no per-program firewall rules to keep, so the rules are recorded in a small text file:
//   $KELVO_DEVKIT_FIREWALL_STATE, else "kelvo-vpn/firewall-state.txt" in the user's state folder
//   ($XDG_STATE_HOME, else ~/.local/state): the library's own folder is not writable once installed.
// Each line is "rule <program> <path>" or "sticky <program>" (deletes then leave the rules in place).
// Every call is also appended to "<state file>.log" ("check singbox", "delete xray", "add singbox <path>").
//
// The "job object" is a keeper process forked on the first assignment. It holds one end of a socket
// pair whose other end only the client holds; when the client dies for any reason (SIGKILL included)
// the socket closes and the keeper kills every tied process that still runs. Each assignment waits for
// the keeper's answer, so "assigned" is only said of a process the keeper actually holds.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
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

// The keeper has a fixed table (after fork() in a threaded client it may not allocate). A slot is
// freed as soon as its process ends, so the table bounds the processes tied at one time, not the
// number of assignments over a session.
constexpr int kMaxMembers = 256;
constexpr char kTied = 'y';
constexpr char kFull = 'f';
constexpr char kGone = 'g';

int g_jobSocket = -1; // client side (close-on-exec); the keeper holds the other end
std::vector<int32_t> g_assigned;

// Runs in the forked keeper: only async-signal-safe calls from here on.
[[noreturn]] void keeperMain(int sock)
{
    // Let go of every other descriptor the client had, so the keeper holds nothing of it.
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != sock)
            close(fd);
    // The keeper carries the client's name, so whatever ends the client by name (Ctrl+C, a closed
    // terminal, `pkill`) reaches it too; it must outlive the client long enough to end the members.
    // It leaves on its own once the client is gone.
    signal(SIGINT, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    signal(SIGTERM, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);

    // fds[0] is the client's socket; fds[1 + i] is slot i's pidfd, or -1 when the slot is free.
    pollfd fds[1 + kMaxMembers];
    fds[0] = {sock, POLLIN, 0};
    for (int i = 1; i <= kMaxMembers; ++i)
        fds[i] = {-1, POLLIN, 0};

    // A pidfd turns readable when its process ends; its slot is free from then on.
    const auto freeEnded = [&fds] {
        for (int i = 1; i <= kMaxMembers; ++i) {
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
                close(fds[i].fd);
                fds[i].fd = -1;
            }
        }
    };

    for (;;) {
        for (int i = 0; i <= kMaxMembers; ++i)
            fds[i].revents = 0;
        const int ready = poll(fds, 1 + kMaxMembers, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Ended members first, so their slots are free for an assignment that arrived with them.
        freeEnded();
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        int32_t pid = 0;
        const ssize_t n = recv(sock, &pid, sizeof pid, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != sizeof pid)
            break; // end of file: the client is gone
        int slot = -1;
        for (int pass = 0; pass < 2 && slot < 0; ++pass) {
            if (pass == 1) { // a member may have ended since the last poll
                for (int i = 1; i <= kMaxMembers; ++i)
                    fds[i].revents = 0;
                if (poll(fds + 1, kMaxMembers, 0) > 0)
                    freeEnded();
            }
            for (int i = 1; i <= kMaxMembers && slot < 0; ++i)
                if (fds[i].fd < 0)
                    slot = i;
        }
        char answer = kFull;
        if (slot > 0) {
            const int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
            if (pidfd >= 0) {
                fds[slot].fd = pidfd;
                answer = kTied;
            } else {
                answer = kGone;
            }
        }
        if (send(sock, &answer, 1, MSG_NOSIGNAL) != 1)
            break;
    }
    for (int i = 1; i <= kMaxMembers; ++i)
        if (fds[i].fd >= 0)
            syscall(SYS_pidfd_send_signal, fds[i].fd, SIGKILL, nullptr, 0);
    _exit(0);
}

bool startKeeper()
{
    if (g_jobSocket >= 0)
        return true;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0)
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
    // The keeper answers at once; a bound keeps a wedged keeper from freezing the client.
    const timeval limit{5, 0};
    setsockopt(fds[1], SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    g_jobSocket = fds[1];
    return true;
}

// Forgets a keeper that stopped answering; the next assignment starts a new one.
void dropKeeper()
{
    if (g_jobSocket >= 0)
        close(g_jobSocket);
    g_jobSocket = -1;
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
    if (send(g_jobSocket, &pid, sizeof pid, MSG_NOSIGNAL) != sizeof pid) {
        const int error = errno;
        dropKeeper();
        return newString(std::string("Error: cannot assign the process: ") + std::strerror(error));
    }
    char answer = 0;
    if (recv(g_jobSocket, &answer, 1, 0) != 1) {
        dropKeeper();
        return newString("Error: the job keeper did not answer");
    }
    if (answer == kFull)
        return newString("Error: the job already holds " + std::to_string(kMaxMembers) + " running processes");
    if (answer != kTied)
        return newString("Error: process " + std::to_string(pid) + " ended before it could be tied");
    std::erase_if(g_assigned, [](int32_t p) { return !alive(p); });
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

// Stops the tied sing-box child: a polite SIGTERM, then SIGKILL after five seconds.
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
    // sing-box closes its parts within C.StopTimeout, five seconds (constant/timeout.go): its routes and
    // adapter go meanwhile, so it is not cut short.
    for (int i = 0; i < 100; ++i) {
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
