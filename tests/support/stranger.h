#pragma once

// Another local user, for tests of what the client opens: a probe runs in a forked child that has
// become "nobody" (tests run as root). The child uses plain system calls only, never Qt: the parent's
// other threads do not exist in it.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <functional>
#include <grp.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <pwd.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace stranger {

// Why a probe cannot run here, or nothing.
inline std::optional<std::string> unavailable()
{
    if (::geteuid() != 0)
        return std::string("the tests must run as root to act as another user");
    if (!::getpwnam("nobody"))
        return std::string("there is no user \"nobody\"");
    return std::nullopt;
}

// Runs `probe` as "nobody" and answers its result (0-125), or -1 when the child did not end normally.
// The caller skips first when unavailable().
inline int run(const std::function<int()> &probe)
{
    const passwd *user = ::getpwnam("nobody");
    const uid_t uid = user->pw_uid;
    const gid_t gid = user->pw_gid;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0 || ::getuid() != uid)
            ::_exit(126);
        ::_exit(probe());
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// What a connection attempt of the probe met.
enum Outcome : int { connected = 0, refused = 1, noAccess = 2, otherError = 3 };

inline int outcomeOf(int error)
{
    if (error == EACCES || error == EPERM)
        return noAccess;
    if (error == ECONNREFUSED || error == ENOENT)
        return refused;
    return otherError;
}

// A connected descriptor or -(outcome).
inline int connectUnix(const QByteArray &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || size_t(path.size()) >= sizeof address.sun_path)
        return -otherError;
    std::copy(path.begin(), path.end(), address.sun_path);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        return -outcomeOf(error);
    }
    return fd;
}

inline int connectTcp(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0)
        return -otherError;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        return -outcomeOf(error);
    }
    return fd;
}

inline bool sendAll(int fd, const QByteArray &bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

// Reads what arrives within `timeoutMs` until the peer closes or `enough` bytes are in.
inline QByteArray receive(int fd, int timeoutMs, qsizetype enough = 1 << 16)
{
    QByteArray bytes;
    char buffer[4096];
    while (bytes.size() < enough) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        bytes.append(buffer, n);
    }
    return bytes;
}

} // namespace stranger

// Skips the test, with the reason printed, where no other user can be played.
#define KELVO_SKIP_UNLESS_STRANGER_CAN_RUN()                                                                           \
    do {                                                                                                               \
        if (const auto why = stranger::unavailable())                                                                  \
            GTEST_SKIP() << *why;                                                                                      \
    } while (false)
