#pragma once

#include "core/utils/local_access.h"
#include "core/utils/xray_config_builder.h"
#include "domain/entities/vpn_key.h"
#include "platform/kelvo_dll.h"
#include "platform/vpn_service_impl.h"

#include "test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace engine_support {

inline QString standInXray() { return devkitDir() + QStringLiteral("/xray/xray"); }
inline QString standInSingBox() { return devkitDir() + QStringLiteral("/sing-box/sing-box"); }
inline QString helperLibrary() { return QStringLiteral(KELVO_BINARY_DIR "/bin/lib_win/libkelvovpn.so"); }

// Runs the event loop until `done` holds or `ms` pass; answers `done()`.
inline bool waitUntil(const std::function<bool()> &done, int ms = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return done();
}

// Children of this process running one of the proxy programs (zombies count as gone).
inline QList<qint64> runningPrograms()
{
    QList<qint64> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0)
            continue;
        const QList<QByteArray> rest = stat.mid(close + 2).split(' ');
        if (rest.size() < 2 || rest[0] == "Z" || rest[1].toLongLong() != QCoreApplication::applicationPid())
            continue;
        const QString exe = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid))).fileName();
        if (exe == QLatin1String("xray") || exe == QLatin1String("sing-box"))
            found.append(pid);
    }
    return found;
}

// A loopback TCP server on its own thread: `serve` answers each accepted connection, which is then closed.
class LoopbackServer
{
public:
    explicit LoopbackServer(std::function<void(int client)> serve)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(m_fd, 16);
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this, serve = std::move(serve)] {
            for (;;) {
                const int client = ::accept(m_fd, nullptr, nullptr);
                if (client < 0)
                    return;
                serve(client);
                ::close(client);
            }
        });
    }
    ~LoopbackServer()
    {
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_thread.join();
    }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
    std::thread m_thread;
};

// A loopback "server" of a key: answers every connection with its name, so a test can see which server
// carried a connection through the xray stand-in.
class NamedServer : public LoopbackServer
{
public:
    explicit NamedServer(std::string name)
        : LoopbackServer([name = std::move(name)](int client) { (void)!::write(client, name.data(), name.size()); })
    {
    }
};

// A gRPC or httpupgrade "server": answers a connection whose first request line is `requestLine` with
// a success status (200, or 101 for an upgrade) and its name; any other path gets 404.
class PathServer : public LoopbackServer
{
public:
    PathServer(std::string requestLine, std::string name)
        : LoopbackServer([request = std::move(requestLine), name = std::move(name)](int client) {
            timeval limit{3, 0};
            ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            std::string head;
            char c = 0;
            while (head.size() < 4096 && head.find("\r\n\r\n") == std::string::npos && ::read(client, &c, 1) == 1)
                head += c;
            const bool grpc = request.rfind("POST ", 0) == 0;
            const std::string answer =
                head.rfind(request + "\r\n", 0) == 0
                    ? (grpc ? "HTTP/1.1 200 OK\r\n\r\n" : "HTTP/1.1 101 Switching Protocols\r\n\r\n") + name
                    : std::string("HTTP/1.1 404 Not Found\r\n\r\n");
            (void)!::write(client, answer.data(), answer.size());
        })
    {
    }
};

// A port on which nothing listens (bound once, then released).
inline int closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

inline VlessStatic server(const QString &title, const QString &tag, int port)
{
    VlessStatic s;
    s.staticLink = QStringLiteral("vless://u@127.0.0.1:%1").arg(port);
    s.tag = tag;
    s.title = title;
    s.address = QStringLiteral("127.0.0.1");
    s.port = port;
    s.uuid = QStringLiteral("11111111-2222-4333-8444-555555555555");
    s.publicKey = QStringLiteral("F7Zzs5evz6n6EPxLbf4h1HjcoNGD2B7ZA8So-Ok2-A0");
    return s;
}

// Through a SOCKS5 proxy on 127.0.0.1:`socksPort` to some destination; answers what the far end sent
// (the name of the server that carried it), or an empty string when the proxy refused.
inline std::string throughSocks(int socksPort, const LocalAccess &access = {})
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(uint16_t(socksPort));
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
        // With an account, username/password (RFC 1929) is the one method offered.
        const bool account = !access.socksUser.isEmpty();
        const unsigned char hello[3] = {5, 1, uint8_t(account ? 2 : 0)};
        const QByteArray user = access.socksUser.toUtf8(), password = access.socksPassword.toUtf8();
        const QByteArray login = QByteArray(1, 1) + char(user.size()) + user + char(password.size()) + password;
        const unsigned char request[10] = {5, 1, 0, 1, 93, 184, 216, 34, 0, 80};
        unsigned char reply[10];
        if (::write(fd, hello, 3) == 3 && ::read(fd, reply, 2) == 2 && reply[1] == hello[2]
            && (!account
                || (::write(fd, login.constData(), size_t(login.size())) == login.size() && ::read(fd, reply, 2) == 2
                    && reply[1] == 0))
            && ::write(fd, request, 10) == 10 && ::read(fd, reply, 10) == 10 && reply[1] == 0) {
            char buf[256];
            for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
                answer.append(buf, size_t(n));
        }
    }
    ::close(fd);
    return answer;
}

} // namespace engine_support

using namespace engine_support;
