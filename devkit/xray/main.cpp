// Devkit stand-in for xray, started as "xray run -c <file>" (add "-test" to only check the file).
//
// Reads the configuration as xray does (unknown keys ignored) and refuses what xray 26.x refuses in the
// parts the client writes (config_check.cpp: every outbound, balancers and rules): it prints "Failed to
// start: …" on standard output and exits 23; a busy port ends it with 255, as server.Start() does. It
// serves the gRPC services listed in api.services on api.listen (a unix socket or host:port) or else on
// the dokodemo-door inbound that the routing sends to the api tag, takes SOCKS5 connections with the
// inbound's "auth", and measures the real TCP connect time of every outbound the observatory selects
// (selectors match by prefix, as xray's do) every probeInterval, 5 s at most each (a dead one reads
// 99999999; xray's probe is an HTTP GET through the outbound, which the stand-in's plain servers do
// not answer). Each SOCKS5 connection follows the routing rules in order; a balancer with no live
// server falls back to its fallbackTag, else to the first outbound (xray's default handler). A VLESS
// outbound relays to its server's address (plain TCP: the stand-in speaks no VLESS; ws, httpupgrade
// and gRPC first ask for their path); the DNS outbound answers through a DNS client whose own query is
// routed from the dns section's tag, and the stand-in prints where that query leaves. As xray does, it
// writes one access line per connection ("… from 127.0.0.1:5000 accepted tcp:example.com:443
// [socks-in >> vless-out-1]") to standard output unless log.access is "none" (or to the file it names).
//
// Faults, from the environment:
//   KELVO_XRAY_PRINT=<text>         printed on standard output once started (after
//                                   KELVO_XRAY_PRINT_AFTER_MS when set)
//   KELVO_XRAY_EXIT_AFTER_MS=<n>    exit after n ms (status KELVO_XRAY_EXIT_CODE, default 1), printing
//                                   KELVO_XRAY_EXIT_OUTPUT first when set
//   KELVO_XRAY_FREEZE_AFTER_MS=<n>  stop itself (SIGSTOP, as a hung program) after n ms
//   KELVO_XRAY_GRPC_DELAY_MS=<n>    every gRPC answer waits n ms
//   KELVO_XRAY_GRPC_HANG=1          gRPC calls are never answered
//   KELVO_XRAY_PROBE_INTERVAL_MS=<n> measure every n ms instead of the configured probeInterval

#include "xray/app/observatory/command/command.grpc.pb.h"
#include "xray/app/router/command/command.grpc.pb.h"

#include "config_check.h"

#include <grpcpp/grpcpp.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using json = nlohmann::json;
namespace observatory = xray::core::app::observatory;
namespace routing = xray::app::router::command;

namespace {

constexpr long long kUnreachable = 99999999;

// main/run.go: a configuration xray cannot build exits with 23; a server that cannot start (a busy
// port) with -1, which the system reports as 255.
[[noreturn]] void failToStart(const std::string &why, int status = 23)
{
    std::cout << "Failed to start: " << why << std::endl;
    std::exit(status);
}

struct Outbound {
    std::string tag;
    std::string protocol;
    std::string address;
    int port = 0;
    // What the transport asks the server for first (the path of ws, httpupgrade and gRPC), empty for raw.
    std::string network;
    std::string path;
    std::string host;
};

// One routing rule, as far as the client's rules use it (app/router/condition.go).
struct Rule {
    std::vector<std::string> inboundTags;
    std::optional<std::pair<int, int>> ports;
    std::vector<std::string> networks;
    std::vector<std::string> protocols;
    std::string outboundTag;
    std::string balancerTag;
};

struct Status {
    std::string tag;
    bool alive = false;
    long long delay = kUnreachable;
    long long lastTry = 0;
};

struct State {
    std::mutex mutex;
    std::vector<Outbound> outbounds;
    std::vector<std::string> observed;                                       // tags the observatory selects
    std::vector<Status> statuses;                                            // empty before the first round
    std::vector<std::pair<std::string, std::vector<std::string>>> balancers; // tag, selector
    std::vector<std::string> fallbackTags;                                   // per balancer
    std::vector<Rule> rules;
    std::string overrideTarget;
    // The DNS client: its servers and the inbound tag its own queries are dispatched from.
    std::vector<std::pair<std::string, int>> dnsServers;
    std::string dnsTag;
};

State g_state;

// Where access lines go: nowhere, standard output, or a file.
enum class AccessLog { none, standardOutput, file };
AccessLog g_accessLog = AccessLog::standardOutput;
std::ofstream g_accessFile;
std::mutex g_accessMutex;

void accessLine(const std::string &from, const std::string &destination, const std::string &outbound)
{
    if (g_accessLog == AccessLog::none)
        return;
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const long long micros =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", std::localtime(&seconds));
    char fraction[16];
    std::snprintf(fraction, sizeof fraction, ".%06lld", micros);
    const std::string line = std::string(stamp) + fraction + " from " + from + " accepted tcp:" + destination
                             + " [socks-in >> " + outbound + "]";
    std::lock_guard lock(g_accessMutex);
    if (g_accessLog == AccessLog::file)
        g_accessFile << line << std::endl;
    else
        std::cout << line << std::endl;
}

bool selects(const std::vector<std::string> &selector, const std::string &tag)
{
    for (const auto &prefix : selector)
        if (tag.rfind(prefix, 0) == 0)
            return true;
    return false;
}

long long envNumber(const char *name, long long fallback)
{
    const char *v = std::getenv(name);
    return v && *v ? std::atoll(v) : fallback;
}

void answerDelay()
{
    if (std::getenv("KELVO_XRAY_GRPC_HANG"))
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    if (const long long ms = envNumber("KELVO_XRAY_GRPC_DELAY_MS", 0); ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// ---- network helpers ----------------------------------------------------------------------------------

int connectTcp(const std::string &host, int port, int timeoutMs)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return -1;
    int fd = -1;
    for (addrinfo *a = found; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            continue;
        if (connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
            close(fd);
            fd = -1;
            continue;
        }
        pollfd p{fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof err;
        if (poll(&p, 1, timeoutMs) != 1 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd >= 0)
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

int listenTcp(const std::string &host, int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int reuse = 1; // as Go's listeners do: a closed session's TIME_WAIT does not hold the port
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1)
        failToStart("invalid listen address " + host);
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0) {
        std::string reason = std::strerror(errno); // Go prints it in lower case
        reason[0] = char(std::tolower(reason[0]));
        failToStart("app/proxyman/inbound: failed to listen TCP on " + std::to_string(port) + " > listen tcp " + host
                        + ":" + std::to_string(port) + ": bind: " + reason,
                    255);
    }
    return fd;
}

bool readAll(int fd, void *buf, size_t n)
{
    auto *p = static_cast<unsigned char *>(buf);
    while (n > 0) {
        const ssize_t r = read(fd, p, n);
        if (r <= 0)
            return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

// ---- observatory and balancer -------------------------------------------------------------------------

void measureRound()
{
    std::vector<Outbound> targets;
    {
        std::lock_guard lock(g_state.mutex);
        for (const auto &o : g_state.outbounds)
            if (selects(g_state.observed, o.tag))
                targets.push_back(o);
    }
    std::vector<Status> results;
    for (const auto &o : targets) {
        Status s;
        s.tag = o.tag;
        const auto start = std::chrono::steady_clock::now();
        // app/observatory/observer.go: a probe has 5 s.
        const int fd = connectTcp(o.address, o.port, 5000);
        const auto now = std::chrono::steady_clock::now();
        s.lastTry =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        if (fd >= 0) {
            close(fd);
            s.alive = true;
            s.delay =
                std::max<long long>(1, std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count());
        }
        results.push_back(s);
    }
    std::lock_guard lock(g_state.mutex);
    g_state.statuses = std::move(results);
}

std::optional<Outbound> outboundNamed(const std::string &tag)
{
    for (const auto &o : g_state.outbounds)
        if (o.tag == tag)
            return o;
    return std::nullopt;
}

// app/router/balancing.go and strategy_leastping.go: an override wins; otherwise the alive outbound of
// the selector with the least delay; with none alive the balancer's fallbackTag, and without one the
// dispatcher's default handler, the first outbound (app/dispatcher/default.go). Call with the lock held.
std::optional<Outbound> pickLocked(const std::string &balancerTag)
{
    std::vector<std::string> selector;
    std::string fallback;
    for (size_t i = 0; i < g_state.balancers.size(); ++i)
        if (g_state.balancers[i].first == balancerTag) {
            selector = g_state.balancers[i].second;
            fallback = g_state.fallbackTags[i];
        }
    if (!g_state.overrideTarget.empty())
        if (auto o = outboundNamed(g_state.overrideTarget))
            return o;
    const Outbound *best = nullptr;
    long long bestDelay = kUnreachable;
    for (const auto &o : g_state.outbounds) {
        if (!selects(selector, o.tag))
            continue;
        for (const auto &s : g_state.statuses)
            if (s.tag == o.tag && s.alive && s.delay < bestDelay) {
                best = &o;
                bestDelay = s.delay;
            }
    }
    if (best)
        return *best;
    if (!fallback.empty())
        if (auto o = outboundNamed(fallback))
            return o;
    if (!g_state.outbounds.empty())
        return g_state.outbounds.front();
    return std::nullopt;
}

// app/router/router.go: the first rule whose every condition holds; its outbound, or its balancer's
// pick. No rule: the default handler, the first outbound.
std::optional<Outbound> route(const std::string &inboundTag, const std::string &network, int port,
                              const std::string &protocol)
{
    std::lock_guard lock(g_state.mutex);
    for (const Rule &r : g_state.rules) {
        if (!r.inboundTags.empty()
            && std::find(r.inboundTags.begin(), r.inboundTags.end(), inboundTag) == r.inboundTags.end())
            continue;
        if (r.ports && (port < r.ports->first || port > r.ports->second))
            continue;
        if (!r.networks.empty() && std::find(r.networks.begin(), r.networks.end(), network) == r.networks.end())
            continue;
        if (!r.protocols.empty() && std::find(r.protocols.begin(), r.protocols.end(), protocol) == r.protocols.end())
            continue;
        if (!r.balancerTag.empty())
            return pickLocked(r.balancerTag);
        return outboundNamed(r.outboundTag);
    }
    if (!g_state.outbounds.empty())
        return g_state.outbounds.front();
    return std::nullopt;
}

// ---- SOCKS5 relay -------------------------------------------------------------------------------------

void relay(int a, int b)
{
    char buf[16384];
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) <= 0)
            break;
        bool done = false;
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0 || write(fds[1 - i].fd, buf, size_t(n)) != n)
                done = true;
        }
        if (done)
            break;
    }
}

// A socks inbound's "auth" and "accounts" (infra/conf/socks.go: "password" asks for an account, any
// other value means none).
struct SocksAuth {
    bool password = false;
    std::map<std::string, std::string> accounts; // user, pass
};

// The method choice and the account check of proxy/socks/protocol.go auth5(): the one method the
// inbound expects must be offered (else 0xFF and the end), and a wrong account is answered 1, 0xFF.
// SOCKS4 carries no account and is refused when one is required (handshake4).
bool authenticate(int client, const unsigned char head[2], const SocksAuth &auth)
{
    if (head[0] != 5)
        return false;
    unsigned char methods[255];
    if (!readAll(client, methods, head[1]))
        return false;
    const unsigned char expected = auth.password ? 2 : 0;
    if (std::find(methods, methods + head[1], expected) == methods + head[1]) {
        const unsigned char none[2] = {5, 0xFF};
        write(client, none, 2);
        return false;
    }
    const unsigned char chosen[2] = {5, expected};
    write(client, chosen, 2);
    if (!auth.password)
        return true;
    unsigned char version = 0, length = 0;
    std::string user, pass;
    if (!readAll(client, &version, 1) || !readAll(client, &length, 1))
        return false;
    user.resize(length);
    if (!readAll(client, user.data(), length) || !readAll(client, &length, 1))
        return false;
    pass.resize(length);
    if (!readAll(client, pass.data(), length))
        return false;
    const auto account = auth.accounts.find(user);
    const bool ok = account != auth.accounts.end() && account->second == pass;
    const unsigned char status[2] = {1, uint8_t(ok ? 0 : 0xFF)};
    write(client, status, 2);
    return ok;
}

// Connects to a VLESS outbound's server and, for ws, httpupgrade and gRPC, asks for the path as xray's
// transport does: a plain HTTP/1.1 request line stands for the WebSocket upgrade and the HTTP/2 stream
// (transport/internet/websocket/dialer.go, httpupgrade/dialer.go, grpc/dial.go). The server must answer
// 101 (200 for gRPC), or the connection fails as it would with a server that serves another path.
// -1 when the server cannot be reached or refuses.
int dialOutbound(const Outbound &out)
{
    const int fd = connectTcp(out.address, out.port, 3000);
    if (fd < 0 || out.path.empty())
        return fd;
    const std::string request = (out.network == "grpc" ? "POST " : "GET ") + out.path
                                + " HTTP/1.1\r\nHost: " + (out.host.empty() ? out.address : out.host) + "\r\n"
                                + (out.network == "grpc" ? "Content-Type: application/grpc\r\n"
                                                         : "Connection: Upgrade\r\nUpgrade: websocket\r\n")
                                + "\r\n";
    std::string answer;
    char c = 0;
    if (write(fd, request.data(), request.size()) == ssize_t(request.size())) {
        pollfd p{fd, POLLIN, 0};
        while (answer.size() < 4096 && answer.find("\r\n\r\n") == std::string::npos && poll(&p, 1, 3000) == 1
               && read(fd, &c, 1) == 1)
            answer += c;
    }
    const std::string wanted = out.network == "grpc" ? "HTTP/1.1 200" : "HTTP/1.1 101";
    if (answer.rfind(wanted, 0) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The question of a DNS message (RFC 1035 §4.1.2), dotted; empty when it cannot be read.
std::string questionName(const std::vector<unsigned char> &message)
{
    std::string name;
    for (size_t at = 12; at < message.size();) {
        const size_t length = message[at];
        if (length == 0)
            return name;
        if (length > 63 || at + 1 + length > message.size())
            return {};
        if (!name.empty())
            name += '.';
        name.append(reinterpret_cast<const char *>(&message[at + 1]), length);
        at += 1 + length;
    }
    return {};
}

// proxy/dns/dns.go and app/dns: the DNS outbound answers a query with xray's own DNS client, whose
// query to its first server is dispatched from the dns section's tag (none without one) and routed
// like any connection. The stand-in prints where that query leaves ("dns query example.com to
// 1.1.1.1:53 [dns-internal >> vless-out-0~]"; "direct" when the route is the DNS outbound itself,
// whose own dialer sends it out beside the tunnel), carries it through the server it was routed to,
// and answers 192.0.2.1.
void serveDns(int client)
{
    unsigned char lengthBytes[2];
    if (!readAll(client, lengthBytes, 2))
        return;
    std::vector<unsigned char> query((lengthBytes[0] << 8) | lengthBytes[1]);
    if (query.size() < 12 || !readAll(client, query.data(), query.size()))
        return;
    const std::string name = questionName(query);
    std::string dnsTag;
    std::pair<std::string, int> server{"1.1.1.1", 53};
    {
        std::lock_guard lock(g_state.mutex);
        dnsTag = g_state.dnsTag;
        if (!g_state.dnsServers.empty())
            server = g_state.dnsServers.front();
    }
    const std::optional<Outbound> via = route(dnsTag, "udp", server.second, "dns");
    const bool tunnelled = via && via->protocol == "vless";
    std::cout << "dns query " << name << " to " << server.first << ":" << server.second << " [" << dnsTag << " >> "
              << (tunnelled ? via->tag : std::string("direct")) << "]" << std::endl;
    if (tunnelled) {
        const int upstream = dialOutbound(*via);
        if (upstream >= 0) {
            const std::string marker = "dns-query " + name + "\n";
            (void)!write(upstream, marker.data(), marker.size());
            close(upstream);
        }
    }
    // The answer: the question echoed, one A record.
    std::vector<unsigned char> answer = query;
    answer[2] = 0x81;
    answer[3] = 0x80;
    answer[6] = 0;
    answer[7] = 1;
    const unsigned char record[] = {0xc0, 0x0c, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 192, 0, 2, 1};
    answer.insert(answer.end(), std::begin(record), std::end(record));
    const unsigned char size[2] = {uint8_t(answer.size() >> 8), uint8_t(answer.size())};
    (void)!write(client, size, 2);
    (void)!write(client, answer.data(), answer.size());
}

void serveSocks(int client, std::string inboundTag, SocksAuth auth)
{
    unsigned char head[2];
    if (!readAll(client, head, 2) || !authenticate(client, head, auth)) {
        close(client);
        return;
    }
    unsigned char req[4];
    if (!readAll(client, req, 4) || req[1] != 1) {
        close(client);
        return;
    }
    // The destination is only routed and logged: the chosen server stands in for every destination.
    size_t skip = req[3] == 1 ? 4 : req[3] == 4 ? 16 : 0;
    if (req[3] == 3) {
        unsigned char len = 0;
        readAll(client, &len, 1);
        skip = len;
    }
    unsigned char rest[258];
    readAll(client, rest, skip + 2);
    std::string host;
    char text[INET6_ADDRSTRLEN] = {};
    if (req[3] == 3)
        host.assign(reinterpret_cast<const char *>(rest), skip);
    else if (inet_ntop(req[3] == 1 ? AF_INET : AF_INET6, rest, text, sizeof text))
        host = req[3] == 1 ? std::string(text) : "[" + std::string(text) + "]";
    const int destinationPort = (rest[skip] << 8) | rest[skip + 1];
    const std::optional<Outbound> out = route(inboundTag, "tcp", destinationPort, "");
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    char peerText[INET_ADDRSTRLEN] = "127.0.0.1";
    if (getpeername(client, reinterpret_cast<sockaddr *>(&peer), &peerLength) == 0)
        inet_ntop(AF_INET, &peer.sin_addr, peerText, sizeof peerText);
    accessLine(std::string(peerText) + ":" + std::to_string(ntohs(peer.sin_port)),
               host + ":" + std::to_string(destinationPort), out ? out->tag : std::string("none"));
    if (out && out->protocol == "dns") {
        const unsigned char ok[10] = {5, 0, 0, 1, 0, 0, 0, 0, 0, 0};
        write(client, ok, sizeof ok);
        serveDns(client);
        close(client);
        return;
    }
    const int upstream = out && out->protocol == "vless" ? dialOutbound(*out) : -1;
    unsigned char reply[10] = {5, uint8_t(upstream >= 0 ? 0 : 5), 0, 1, 0, 0, 0, 0, 0, 0};
    write(client, reply, sizeof reply);
    if (upstream >= 0) {
        relay(client, upstream);
        close(upstream);
    }
    close(client);
}

// ---- gRPC services ------------------------------------------------------------------------------------

class ObservatoryService final : public observatory::command::ObservatoryService::Service
{
    grpc::Status GetOutboundStatus(grpc::ServerContext *, const observatory::command::GetOutboundStatusRequest *,
                                   observatory::command::GetOutboundStatusResponse *response) override
    {
        answerDelay();
        std::lock_guard lock(g_state.mutex);
        auto *result = response->mutable_status();
        for (const auto &s : g_state.statuses) {
            auto *entry = result->add_status();
            entry->set_outbound_tag(s.tag);
            entry->set_alive(s.alive);
            entry->set_delay(s.delay);
            entry->set_last_try_time(s.lastTry);
            if (s.alive)
                entry->set_last_seen_time(s.lastTry);
        }
        return grpc::Status::OK;
    }
};

class RoutingService final : public routing::RoutingService::Service
{
    grpc::Status OverrideBalancerTarget(grpc::ServerContext *, const routing::OverrideBalancerTargetRequest *request,
                                        routing::OverrideBalancerTargetResponse *) override
    {
        answerDelay();
        std::lock_guard lock(g_state.mutex);
        bool known = false;
        for (const auto &b : g_state.balancers)
            known = known || b.first == request->balancertag();
        if (!known)
            return {grpc::StatusCode::UNKNOWN, "cannot find balancer " + request->balancertag()};
        g_state.overrideTarget = request->target();
        std::cout << "override " << request->balancertag() << " -> " << request->target() << std::endl;
        return grpc::Status::OK;
    }
};

long long parseDuration(const std::string &text)
{
    // "300s", "10s", "500ms", "1m"
    char *end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    const std::string unit = end ? end : "";
    if (unit == "ms")
        return (long long)value;
    if (unit == "m")
        return (long long)(value * 60000);
    if (unit == "s" || unit.empty())
        return (long long)(value * 1000);
    failToStart("infra/conf: invalid duration " + text);
}

} // namespace

int main(int argc, char **argv)
{
    signal(SIGPIPE, SIG_IGN);
    std::string configPath;
    bool testOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "-c" || a == "-config") && i + 1 < argc)
            configPath = argv[++i];
        else if (a == "-test")
            testOnly = true;
    }
    if (argc < 2 || std::string(argv[1]) != "run" || configPath.empty())
        failToStart("usage: xray run -c <config.json>");

    std::ifstream in(configPath);
    if (!in)
        failToStart("main: failed to load config files: [" + configPath + "] > open " + configPath
                    + ": no such file or directory");
    json config;
    try {
        config = json::parse(in);
    } catch (const std::exception &e) {
        failToStart("main: failed to load config files: [" + configPath
                    + "] > infra/conf: failed to parse json: " + e.what());
    }

    if (auto error = xray_check::outbounds(config))
        failToStart("main: failed to load config files: [" + configPath + "] > " + *error);
    if (auto error = xray_check::routing(config))
        failToStart("main: failed to load config files: [" + configPath + "] > " + *error);

    struct SocksInbound {
        std::string listen;
        int port;
        std::string tag;
    };
    std::vector<SocksInbound> socksInbounds;
    std::vector<SocksAuth> socksAuths;
    std::optional<std::pair<std::string, int>> apiInbound;
    std::string apiListen; // api.listen: the API's own listener (app/commander/commander.go)
    std::vector<std::string> services;
    long long probeIntervalMs = 60000;
    try {
        const std::string apiTag = config.contains("api") ? config["api"].value("tag", std::string()) : std::string();
        if (config.contains("api")) {
            for (const auto &s : config["api"].value("services", json::array()))
                services.push_back(s.get<std::string>());
            apiListen = config["api"].value("listen", std::string());
        }
        std::vector<std::string> apiInboundTags;
        if (config.contains("routing"))
            for (const auto &rule : config["routing"].value("rules", json::array()))
                if (!apiTag.empty() && rule.value("outboundTag", std::string()) == apiTag)
                    for (const auto &t : rule.value("inboundTag", json::array()))
                        apiInboundTags.push_back(t.get<std::string>());
        for (const auto &inbound : config.value("inbounds", json::array())) {
            const std::string listen = inbound.value("listen", std::string("0.0.0.0"));
            const int port = inbound.at("port").get<int>();
            const std::string tag = inbound.value("tag", std::string());
            const std::string protocol = inbound.at("protocol").get<std::string>();
            if (std::find(apiInboundTags.begin(), apiInboundTags.end(), tag) != apiInboundTags.end())
                apiInbound = {listen, port};
            else if (protocol == "socks") {
                socksInbounds.push_back({listen, port, tag});
                const json settings = inbound.value("settings", json::object());
                SocksAuth auth;
                auth.password = settings.value("auth", std::string()) == "password";
                // "accounts", when given, stands for "users".
                const char *list = settings.contains("accounts") ? "accounts" : "users";
                for (const auto &account : settings.value(list, json::array()))
                    auth.accounts[account.value("user", std::string())] = account.value("pass", std::string());
                socksAuths.push_back(std::move(auth));
            }
        }
        for (const auto &outbound : config.value("outbounds", json::array())) {
            Outbound o;
            o.tag = outbound.value("tag", std::string());
            o.protocol = outbound.at("protocol").get<std::string>();
            if (o.protocol == "vless") {
                const auto &server = outbound.at("settings").at("vnext").at(0);
                o.address = server.at("address").get<std::string>();
                o.port = server.at("port").get<int>();
                const json stream = outbound.value("streamSettings", json::object());
                const std::string network = stream.value("network", std::string("tcp"));
                if (network == "grpc") {
                    const json grpc = stream.value("grpcSettings", json::object());
                    o.network = "grpc";
                    o.path = xray_check::grpcPath(grpc.value("serviceName", std::string()));
                    o.host = grpc.value("authority", std::string());
                } else if (network == "httpupgrade" || network == "ws" || network == "websocket") {
                    const json settings =
                        stream.value(network == "httpupgrade" ? "httpupgradeSettings" : "wsSettings", json::object());
                    o.network = network;
                    // transport/internet/httpupgrade/dialer.go and websocket/dialer.go: the path, "/"
                    // added in front when missing.
                    std::string path = settings.contains("path") && settings["path"].is_string()
                                           ? settings["path"].get<std::string>()
                                           : std::string();
                    o.path = path.empty() || path[0] != '/' ? "/" + path : path;
                    o.host = settings.contains("host") && settings["host"].is_string()
                                 ? settings["host"].get<std::string>()
                                 : std::string();
                }
            }
            g_state.outbounds.push_back(o);
        }
        if (config.contains("dns") && config["dns"].is_object()) {
            const json &dns = config["dns"];
            g_state.dnsTag = dns.value("tag", std::string());
            for (const auto &server : dns.value("servers", json::array())) {
                if (server.is_string())
                    g_state.dnsServers.emplace_back(server.get<std::string>(), 53);
                else
                    g_state.dnsServers.emplace_back(server.value("address", std::string()), server.value("port", 53));
            }
        }
        if (config.contains("routing"))
            for (const auto &r : config["routing"].value("rules", json::array())) {
                Rule rule;
                for (const auto &t : r.value("inboundTag", json::array()))
                    rule.inboundTags.push_back(t.get<std::string>());
                if (r.contains("port")) {
                    const std::string port =
                        r["port"].is_number() ? std::to_string(r["port"].get<int>()) : r["port"].get<std::string>();
                    const size_t dash = port.find('-');
                    rule.ports = dash == std::string::npos ? std::make_pair(std::stoi(port), std::stoi(port))
                                                           : std::make_pair(std::stoi(port.substr(0, dash)),
                                                                            std::stoi(port.substr(dash + 1)));
                }
                if (r.contains("network")) {
                    std::stringstream networks(r["network"].get<std::string>());
                    for (std::string n; std::getline(networks, n, ',');)
                        rule.networks.push_back(n);
                }
                for (const auto &p : r.value("protocol", json::array()))
                    rule.protocols.push_back(p.get<std::string>());
                rule.outboundTag = r.value("outboundTag", std::string());
                rule.balancerTag = r.value("balancerTag", std::string());
                g_state.rules.push_back(rule);
            }
        if (config.contains("log") && config["log"].contains("access")) {
            const std::string access = config["log"]["access"].get<std::string>();
            if (access == "none")
                g_accessLog = AccessLog::none;
            else if (!access.empty()) {
                g_accessFile.open(access, std::ios::app);
                g_accessLog = AccessLog::file;
            }
        }
        if (config.contains("observatory")) {
            const auto &obs = config["observatory"];
            for (const auto &s : obs.value("subjectSelector", json::array()))
                g_state.observed.push_back(s.get<std::string>());
            probeIntervalMs = parseDuration(obs.value("probeInterval", std::string("60s")));
            probeIntervalMs = envNumber("KELVO_XRAY_PROBE_INTERVAL_MS", probeIntervalMs);
        }
        if (config.contains("routing"))
            for (const auto &b : config["routing"].value("balancers", json::array())) {
                std::vector<std::string> selector;
                for (const auto &s : b.value("selector", json::array()))
                    selector.push_back(s.get<std::string>());
                g_state.balancers.emplace_back(b.at("tag").get<std::string>(), selector);
                g_state.fallbackTags.push_back(b.value("fallbackTag", std::string()));
            }
    } catch (const std::exception &e) {
        failToStart(std::string("infra/conf: ") + e.what());
    }
    // An exit "at once" happens where a bad configuration would end the real program.
    if (envNumber("KELVO_XRAY_EXIT_AFTER_MS", -1) == 0) {
        if (const char *text = std::getenv("KELVO_XRAY_EXIT_OUTPUT"))
            std::cout << text << std::endl;
        std::_Exit(int(envNumber("KELVO_XRAY_EXIT_CODE", 1)));
    }
    if (testOnly) {
        std::cout << "Configuration OK." << std::endl;
        return 0;
    }

    std::vector<int> socksListeners;
    for (const auto &inbound : socksInbounds)
        socksListeners.push_back(listenTcp(inbound.listen, inbound.port));

    ObservatoryService observatoryService;
    RoutingService routingService;
    std::unique_ptr<grpc::Server> server;
    if (!apiListen.empty()) {
        // As app/commander/commander.go Start(): "/path" or "@name" is a unix socket, anything else
        // host:port; no outbound "api" is made then, so the API is reached here alone. For a file path,
        // transport/internet/system_listener.go takes a ",mode" suffix (chmod after listening) and
        // holds "<path>.lock"; Go's listen refuses a path where a file already is.
        std::string address = apiListen;
        std::optional<mode_t> mode;
        const bool unixSocket = address[0] == '/' || address[0] == '@';
        if (unixSocket && address[0] == '/') {
            if (const auto comma = address.find(','); comma != std::string::npos) {
                mode = mode_t(std::strtoul(address.substr(comma + 1).c_str(), nullptr, 8));
                address.resize(comma);
            }
            const int lock = open((address + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
            if (lock < 0 || flock(lock, LOCK_EX) != 0)
                failToStart("app/commander: API server failed to listen on " + apiListen);
            struct stat existing {};
            if (lstat(address.c_str(), &existing) == 0)
                failToStart("app/commander: API server failed to listen on " + apiListen + " > listen unix " + address
                            + ": bind: address already in use");
        }
        grpc::ServerBuilder builder;
        int bound = 0;
        builder.AddListeningPort(
            unixSocket ? (address[0] == '@' ? "unix-abstract:" + address.substr(1) : "unix:" + address) : address,
            grpc::InsecureServerCredentials(), unixSocket ? nullptr : &bound);
        for (const auto &s : services) {
            if (s == "ObservatoryService")
                builder.RegisterService(&observatoryService);
            else if (s == "RoutingService")
                builder.RegisterService(&routingService);
        }
        server = builder.BuildAndStart();
        if (!server || (!unixSocket && bound == 0))
            failToStart("app/commander: API server failed to listen on " + apiListen);
        if (mode && chmod(address.c_str(), *mode) != 0)
            failToStart("app/commander: failed to set permission for " + address);
    } else if (apiInbound) {
        grpc::ServerBuilder builder;
        int bound = 0;
        builder.AddListeningPort(apiInbound->first + ":" + std::to_string(apiInbound->second),
                                 grpc::InsecureServerCredentials(), &bound);
        for (const auto &s : services) {
            if (s == "ObservatoryService")
                builder.RegisterService(&observatoryService);
            else if (s == "RoutingService")
                builder.RegisterService(&routingService);
        }
        server = builder.BuildAndStart();
        if (!server || bound == 0)
            failToStart("listen tcp " + apiInbound->first + ":" + std::to_string(apiInbound->second)
                            + ": bind: address already in use",
                        255);
    }

    std::cout << "Xray 26.0.0 (devkit stand-in) started" << std::endl;
    if (const char *text = std::getenv("KELVO_XRAY_PRINT"))
        std::thread([text] {
            std::this_thread::sleep_for(std::chrono::milliseconds(envNumber("KELVO_XRAY_PRINT_AFTER_MS", 0)));
            std::cout << text << std::endl;
        }).detach();
    if (const long long ms = envNumber("KELVO_XRAY_EXIT_AFTER_MS", -1); ms >= 0) {
        std::thread([ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            if (const char *text = std::getenv("KELVO_XRAY_EXIT_OUTPUT"))
                std::cout << text << std::endl;
            std::_Exit(int(envNumber("KELVO_XRAY_EXIT_CODE", 1)));
        }).detach();
    }

    if (const long long ms = envNumber("KELVO_XRAY_FREEZE_AFTER_MS", -1); ms >= 0)
        std::thread([ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            raise(SIGSTOP);
        }).detach();

    if (!g_state.observed.empty())
        std::thread([probeIntervalMs] {
            for (;;) {
                measureRound();
                std::this_thread::sleep_for(std::chrono::milliseconds(probeIntervalMs));
            }
        }).detach();

    for (size_t i = 0; i < socksListeners.size(); ++i)
        std::thread([fd = socksListeners[i], inboundTag = socksInbounds[i].tag, auth = socksAuths[i]] {
            for (;;) {
                const int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0)
                    std::thread(serveSocks, client, inboundTag, auth).detach();
            }
        }).detach();

    if (server)
        server->Wait();
    for (;;)
        pause();
}
