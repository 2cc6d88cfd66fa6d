// Devkit stand-in for sing-box: "sing-box run -c <file>" or "sing-box check -c <file>", with
// "--emulate 1.13" (or KELVO_SINGBOX_EMULATE=1.13 in the environment) for the rules of 1.13.
//
// Decodes the configuration strictly, as sing-box does for the fields our client writes: an unknown
// field, a wrong type or a reference to a missing outbound or DNS server is fatal. The fields each
// object may carry are those of sing-box's own option structs in the emulated release, generated from
// its sources into fields.inc (generate_fields.py). A fatal error is
// printed as "FATAL[0000] …" (the level in red, as sing-box colours it) on standard error and ends the
// program with status 1. Once started it logs to log.output, serves the clash API (DELETE
// /connections/ answers 204 and is written to the log; GET /connections lists the tracked connections
// with their outbound chain; GET /traffic streams one line {"up":…,"down":…} a second with the bytes of
// every routed connection in that second: a captured connection counts once on its way to the socks
// outbound and once more as xray's own connection to the server, routed direct; with clash_api.secret every route
// answers 401 unless asked with "Authorization: Bearer <secret>") and creates no TUN device. The TUN addresses must be
// IPv4 or IPv6 prefixes, as sing-box parses them.
//
// From the environment:
//   KELVO_SINGBOX_CAPTURE_PORT=<n>     a TCP port on 127.0.0.1 that stands in for the TUN device: each
//                                      connection is carried through the first socks outbound to
//                                      KELVO_SINGBOX_CAPTURE_TARGET (host:port, default 192.0.2.1:80),
//                                      and its bytes count in the traffic stream
//   KELVO_SINGBOX_PRINT=<text>         printed on standard error once started (after
//                                      KELVO_SINGBOX_PRINT_AFTER_MS when set)
//   KELVO_SINGBOX_EXIT_AFTER_MS=<n>    exit with status 1 after n ms
//   KELVO_SINGBOX_FATAL_AFTER_MS=<n>   after n ms print a coloured FATAL line (KELVO_SINGBOX_FATAL_TEXT,
//                                      else a TUN failure) on standard error and exit with status 1 at
//                                      once, as sing-box's logger does on a fatal error
//   KELVO_SINGBOX_CLASH_DELAY_MS=<n>   the clash API opens n ms after start (a slow TUN set-up)
//   KELVO_SINGBOX_CLOSE_MS=<n>         closing after SIGTERM takes n ms

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using json = nlohmann::json;

namespace {

// log/format.go: the level is coloured (aurora.Red) whether or not the output is a terminal.
[[noreturn]] void fatal(const std::string &why)
{
    std::cerr << "\x1b[31mFATAL\x1b[0m[0000] " << why << std::endl;
    std::exit(1);
}

using Fields = std::set<std::string>;

Fields operator+(Fields a, const Fields &b)
{
    a.insert(b.begin(), b.end());
    return a;
}

// Listen fields, with the legacy inbound fields sing-box still decodes (deprecated since 1.11).
const Fields kListen = {"listen",         "listen_port",     "tcp_fast_open",
                        "tcp_multi_path", "udp_fragment",    "udp_timeout",
                        "detour",         "sniff",           "sniff_override_destination",
                        "sniff_timeout",  "domain_strategy", "udp_disable_domain_unmapping"};
// The fields each option struct of sing-box decodes, generated from its sources (generate_fields.py).
#include "fields.inc"

const std::map<std::string, std::set<std::string>> *g_fields = &kFields_1_12;

// The fields of the named option structs together, as sing-box decodes an object made of them.
Fields fields(std::initializer_list<const char *> structs)
{
    Fields out;
    for (const char *name : structs)
        out = out + g_fields->at(name);
    return out;
}

std::string g_path;

void checkFields(const json &object, const Fields &allowed, const std::string &where)
{
    if (!object.is_object())
        fatal("decode config at " + g_path + ": " + where + ": json: cannot unmarshal " + object.type_name()
              + " into object");
    for (const auto &[key, value] : object.items())
        if (!allowed.count(key))
            fatal("decode config at " + g_path + ": " + (where.empty() ? "" : where + ".") + key
                  + ": json: unknown field \"" + key + "\"");
}

std::string str(const json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

struct Checked {
    std::string logOutput;
    std::string clashController;
    std::string socksServer; // the first socks outbound, where captured traffic goes
    int socksPort = 0;
    std::string socksUser, socksPassword; // its account (option/simple.go SOCKSOutboundOptions)
    std::string clashSecret;
    bool xrayDirect = false; // a rule sends the process "xray" direct
};

// "172.17.0.1/30", "fdfe:dcba:9876::1/126": an address and a prefix length that fits it.
bool isPrefix(const std::string &text)
{
    const auto slash = text.find('/');
    if (slash == std::string::npos || slash + 1 >= text.size())
        return false;
    const std::string address = text.substr(0, slash);
    const std::string bits = text.substr(slash + 1);
    if (bits.find_first_not_of("0123456789") != std::string::npos || bits.size() > 3)
        return false;
    unsigned char buf[16];
    const int length = std::atoi(bits.c_str());
    if (inet_pton(AF_INET, address.c_str(), buf) == 1)
        return length <= 32;
    if (inet_pton(AF_INET6, address.c_str(), buf) == 1)
        return length <= 128;
    return false;
}

Checked validate(const json &c, bool emulate113)
{
    Checked out;
    g_fields = emulate113 ? &kFields_1_13 : &kFields_1_12;
    checkFields(c, fields({"_Options"}), "");
    if (c.contains("log")) {
        checkFields(c["log"], fields({"LogOptions"}), "log");
        out.logOutput = str(c["log"], "output");
    }
    int i = 0;
    for (const auto &in : c.value("inbounds", json::array())) {
        const std::string where = "inbounds[" + std::to_string(i++) + "]";
        const std::string type = str(in, "type");
        if (type == "tun") {
            checkFields(in, fields({"_Inbound", "TunInboundOptions"}), where);
            // sing-box reads each address as a prefix of either family.
            for (const auto &a : in.value("address", json::array()))
                if (!a.is_string() || !isPrefix(a.get<std::string>()))
                    fatal("decode config at " + g_path + ": " + where + ".address: netip.ParsePrefix(" + a.dump()
                          + "): bad prefix");
        } else if (type == "socks" || type == "mixed") {
            checkFields(in, Fields{"type", "tag", "users"} + kListen, where);
        } else {
            fatal("decode config at " + g_path + ": " + where + ": unknown inbound type: " + type);
        }
    }
    std::set<std::string> outboundTags;
    i = 0;
    for (const auto &o : c.value("outbounds", json::array())) {
        const std::string where = "outbounds[" + std::to_string(i++) + "]";
        const std::string type = str(o, "type");
        if (type == "socks")
            checkFields(o, fields({"_Outbound", "SOCKSOutboundOptions"}), where);
        else if (type == "direct")
            checkFields(o, fields({"_Outbound", "_DirectOutboundOptions"}), where);
        else if ((type == "block" || type == "dns") && !emulate113)
            checkFields(o, {"type", "tag"}, where);
        else
            fatal("decode config at " + g_path + ": " + where + ": unknown outbound type: " + type);
        if (!outboundTags.insert(str(o, "tag")).second)
            fatal("initialize outbound[" + std::to_string(i - 1) + "]: duplicate outbound tag: " + str(o, "tag"));
        if (type == "socks" && (!o.contains("server_port") || !o["server_port"].is_number_unsigned()))
            fatal("decode config at " + g_path + ": " + where + ".server_port: json: invalid port");
        if (type == "socks" && out.socksPort == 0) {
            out.socksServer = str(o, "server");
            out.socksPort = o["server_port"].get<int>();
            out.socksUser = str(o, "username");
            out.socksPassword = str(o, "password");
        }
    }
    std::set<std::string> dnsTags;
    if (c.contains("dns")) {
        const json &dns = c["dns"];
        checkFields(dns, fields({"DNSOptions"}), "dns");
        i = 0;
        for (const auto &s : dns.value("servers", json::array())) {
            const std::string where = "dns.servers[" + std::to_string(i++) + "]";
            const std::string serverType = str(s, "type");
            if (serverType == "local")
                checkFields(s, fields({"_DNSServerOptions", "LocalDNSServerOptions"}), where);
            else if (serverType == "udp" || serverType == "tcp")
                checkFields(s, fields({"_DNSServerOptions", "RemoteDNSServerOptions"}), where);
            else if (s.contains("type"))
                fatal("decode config at " + g_path + ": " + where + ": unknown DNS server type: " + serverType);
            else
                checkFields(
                    s,
                    {"tag", "address", "address_resolver", "address_strategy", "strategy", "detour", "client_subnet"},
                    where);
            if (!str(s, "detour").empty() && !outboundTags.count(str(s, "detour")))
                fatal("initialize DNS server[" + std::to_string(i - 1)
                      + "]: outbound detour not found: " + str(s, "detour"));
            dnsTags.insert(str(s, "tag"));
        }
        i = 0;
        for (const auto &r : dns.value("rules", json::array())) {
            const std::string action = str(r, "action");
            Fields allowed = fields({"_DNSRule", "RawDefaultDNSRule", "_DNSRuleAction"});
            if (action.empty() || action == "route")
                allowed = allowed + fields({"DNSRouteActionOptions"});
            checkFields(r, allowed, "dns.rules[" + std::to_string(i++) + "]");
            if (!str(r, "server").empty() && !dnsTags.count(str(r, "server")))
                fatal("initialize DNS rule[" + std::to_string(i - 1) + "]: server not found: " + str(r, "server"));
        }
        if (!str(dns, "final").empty() && !dnsTags.count(str(dns, "final")))
            fatal("initialize DNS router: default DNS server not found: " + str(dns, "final"));
    }
    if (c.contains("route")) {
        const json &route = c["route"];
        checkFields(route, fields({"RouteOptions"}), "route");
        i = 0;
        for (const auto &r : route.value("rules", json::array())) {
            // option/rule_action.go: the actions of 1.12 and 1.13, each with its own fields.
            const std::string action = str(r, "action");
            const std::string where = "route.rules[" + std::to_string(i++) + "]";
            static const std::map<std::string, const char *> actions = {
                {"", "RouteActionOptions"},    {"route", "RouteActionOptions"},   {"route-options", nullptr},
                {"direct", nullptr},           {"reject", "RejectActionOptions"}, {"hijack-dns", nullptr},
                {"sniff", "RouteActionSniff"}, {"resolve", "RouteActionResolve"}};
            const auto known = actions.find(action);
            if (known == actions.end() && !(emulate113 && action == "bypass"))
                fatal("decode config at " + g_path + ": " + where + ".action: unknown rule action: " + action);
            Fields allowed = fields({"_Rule", "RawDefaultRule", "_RuleAction"});
            if (known != actions.end() && known->second)
                allowed = allowed + fields({known->second});
            checkFields(r, allowed, where);
            if (r.contains("process_name") && str(r, "outbound") == "direct")
                for (const auto &name : r["process_name"])
                    if (name == "xray" || name == "xray.exe")
                        out.xrayDirect = true;
            if (!str(r, "outbound").empty() && !outboundTags.count(str(r, "outbound")))
                fatal("initialize router: parse rule[" + std::to_string(i - 1)
                      + "]: outbound not found: " + str(r, "outbound"));
        }
        if (!str(route, "final").empty() && !outboundTags.count(str(route, "final")))
            fatal("initialize router: default outbound not found: " + str(route, "final"));
        if (route.contains("default_domain_resolver")) {
            const json &resolver = route["default_domain_resolver"];
            const std::string server = resolver.is_string() ? resolver.get<std::string>() : str(resolver, "server");
            if (!dnsTags.count(server))
                fatal("initialize router: default domain resolver not found: " + server);
        }
    }
    if (emulate113 && c.contains("dns") && !(c.contains("route") && c["route"].contains("default_domain_resolver")))
        fatal("start service: missing default domain resolver: route.default_domain_resolver is required since "
              "sing-box 1.13.0 when DNS servers are configured");
    if (c.contains("experimental")) {
        checkFields(c["experimental"], fields({"ExperimentalOptions"}), "experimental");
        if (c["experimental"].contains("clash_api")) {
            const json &clash = c["experimental"]["clash_api"];
            checkFields(clash, fields({"ClashAPIOptions"}), "experimental.clash_api");
            out.clashController = str(clash, "external_controller");
            out.clashSecret = str(clash, "secret");
        }
    }
    return out;
}

std::mutex g_logMutex;
std::ofstream g_log;

void logLine(const std::string &line)
{
    std::lock_guard lock(g_logMutex);
    if (g_log.is_open())
        g_log << "INFO[0000] " << line << std::endl;
}

// ---- the TUN device's stand-in: captured connections through the socks outbound --------------------------

// experimental/clashapi/trafficontrol: every routed connection is tracked, its bytes counted in the
// totals behind /traffic and listed by /connections with its outbound chain. A captured connection goes
// out through the socks outbound to xray, and xray carries the same bytes to the server on a
// connection of its own, which the TUN captures as well and the first rule routes direct: both count.
struct Tracked {
    std::string id;
    std::string chain;
    std::string process;
    std::string host;
    int port = 0;
    std::atomic<long long> up{0};
    std::atomic<long long> down{0};
};
std::mutex g_trackedMutex;
std::vector<std::shared_ptr<Tracked>> g_tracked;
std::atomic<long long> g_up{0};
std::atomic<long long> g_down{0};
std::atomic<int> g_nextId{1};

std::shared_ptr<Tracked> track(const std::string &chain, const std::string &process, const std::string &host, int port)
{
    auto t = std::make_shared<Tracked>();
    t->id = "00000000-0000-4000-8000-" + std::string(12 - std::to_string(g_nextId).size(), '0')
            + std::to_string(g_nextId++);
    t->chain = chain;
    t->process = process;
    t->host = host;
    t->port = port;
    std::lock_guard lock(g_trackedMutex);
    g_tracked.push_back(t);
    return t;
}

void untrack(const std::shared_ptr<Tracked> &t)
{
    std::lock_guard lock(g_trackedMutex);
    g_tracked.erase(std::remove(g_tracked.begin(), g_tracked.end(), t), g_tracked.end());
}

void count(Tracked &t, bool up, long long n)
{
    (up ? t.up : t.down) += n;
    (up ? g_up : g_down) += n;
}

// experimental/clashapi/trafficontrol/tracker.go: TrackerMetadata.MarshalJSON, Snapshot.
json snapshot()
{
    std::lock_guard lock(g_trackedMutex);
    json connections = json::array();
    for (const auto &t : g_tracked)
        connections.push_back({{"id", t->id},
                               {"metadata",
                                {{"network", "tcp"},
                                 {"type", "tun/tun-in"},
                                 {"sourceIP", "172.17.0.1"},
                                 {"destinationIP", ""},
                                 {"sourcePort", "50000"},
                                 {"destinationPort", std::to_string(t->port)},
                                 {"host", t->host},
                                 {"dnsMode", "normal"},
                                 {"processPath", t->process}}},
                               {"upload", t->up.load()},
                               {"download", t->down.load()},
                               {"start", "2026-01-01T00:00:00Z"},
                               {"chains", json::array({t->chain})},
                               {"rule", "final"},
                               {"rulePayload", ""}});
    return {
        {"downloadTotal", g_down.load()}, {"uploadTotal", g_up.load()}, {"connections", connections}, {"memory", 0}};
}

int connectTo(const std::string &host, int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    if (fd < 0 || inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1
        || connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

bool readExactly(int fd, unsigned char *buf, size_t n)
{
    while (n > 0) {
        const ssize_t r = read(fd, buf, n);
        if (r <= 0)
            return false;
        buf += r;
        n -= size_t(r);
    }
    return true;
}

// SOCKS5 CONNECT to host:port (a domain name, as sing-box sends a sniffed destination). With a username
// the client offers only username/password (RFC 1929), as sing-box's socks outbound does.
bool socksConnect(int fd, const std::string &host, int port, const std::string &user, const std::string &password)
{
    const unsigned char method = user.empty() ? 0 : 2;
    const unsigned char hello[3] = {5, 1, method};
    unsigned char answer[10];
    if (write(fd, hello, 3) != 3 || !readExactly(fd, answer, 2) || answer[1] != method)
        return false;
    if (method == 2) {
        std::string auth = {1, char(user.size())};
        auth += user;
        auth += char(password.size());
        auth += password;
        if (write(fd, auth.data(), auth.size()) != ssize_t(auth.size()) || !readExactly(fd, answer, 2)
            || answer[1] != 0)
            return false;
    }
    std::string request = {5, 1, 0, 3, char(host.size())};
    request += host;
    request += char(port >> 8);
    request += char(port & 0xff);
    if (write(fd, request.data(), request.size()) != ssize_t(request.size()) || !readExactly(fd, answer, 10))
        return false;
    return answer[1] == 0;
}

void carry(int client, Checked checked, std::string targetHost, int targetPort)
{
    const int upstream = connectTo(checked.socksServer, checked.socksPort);
    if (upstream < 0 || !socksConnect(upstream, targetHost, targetPort, checked.socksUser, checked.socksPassword)) {
        if (upstream >= 0)
            close(upstream);
        close(client);
        return;
    }
    const auto application = track("socks-out", "/usr/bin/app", targetHost, targetPort);
    const auto xrayOwn = checked.xrayDirect ? track("direct", "/usr/lib/kelvo-vpn/lib_win/xray", "", 443) : nullptr;
    char buf[16384];
    pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
    for (bool done = false; !done;) {
        if (poll(fds, 2, -1) <= 0)
            break;
        for (int i = 0; i < 2 && !done; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0 || write(fds[1 - i].fd, buf, size_t(n)) != n) {
                done = true;
            } else {
                count(*application, i == 0, n);
                if (xrayOwn)
                    count(*xrayOwn, i == 0, n);
            }
        }
    }
    untrack(application);
    if (xrayOwn)
        untrack(xrayOwn);
    close(upstream);
    close(client);
}

void captureOn(int port, const Checked &checked)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int reuse = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0)
        fatal("start inbound/tun[tun-in]: capture port " + std::to_string(port) + ": address already in use");
    std::string target = "192.0.2.1:80";
    if (const char *t = std::getenv("KELVO_SINGBOX_CAPTURE_TARGET"))
        target = t;
    const auto colon = target.rfind(':');
    const std::string host = target.substr(0, colon);
    const int targetPort = std::atoi(target.substr(colon + 1).c_str());
    std::thread([fd, checked, host, targetPort] {
        for (;;) {
            const int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0)
                std::thread(carry, client, checked, host, targetPort).detach();
        }
    }).detach();
}

} // namespace

int main(int argc, char **argv)
{
    signal(SIGPIPE, SIG_IGN);
    // SIGTERM and SIGINT are taken by the main thread's sigwait; blocked before any thread starts.
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGINT);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    std::string command = argc > 1 ? argv[1] : "";
    bool emulate113 = false;
    if (const char *env = std::getenv("KELVO_SINGBOX_EMULATE"); env && std::string(env) == "1.13")
        emulate113 = true;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "-c" || a == "--config") && i + 1 < argc)
            g_path = argv[++i];
        else if (a == "--emulate" && i + 1 < argc)
            emulate113 = std::string(argv[++i]) == "1.13";
    }
    if ((command != "run" && command != "check") || g_path.empty())
        fatal("usage: sing-box run|check -c <config.json> [--emulate 1.13]");

    std::ifstream in(g_path);
    if (!in)
        fatal("read config at " + g_path + ": open " + g_path + ": no such file or directory");
    json config;
    try {
        config = json::parse(in);
    } catch (const std::exception &e) {
        fatal("decode config at " + g_path + ": " + e.what());
    }
    const Checked checked = validate(config, emulate113);
    if (command == "check")
        return 0;

    if (!checked.logOutput.empty())
        g_log.open(checked.logOutput, std::ios::app);

    httplib::Server clash;
    // As experimental/clashapi/server.go authentication(): with a secret, every route asks for
    // "Authorization: Bearer <secret>" (a websocket may bring it as ?token=) and answers 401 otherwise.
    if (!checked.clashSecret.empty())
        clash.set_pre_routing_handler(
            [secret = checked.clashSecret](const httplib::Request &req, httplib::Response &res) {
                if (req.get_header_value("Upgrade") == "websocket" && req.has_param("token")) {
                    if (req.get_param_value("token") == secret)
                        return httplib::Server::HandlerResponse::Unhandled;
                } else if (req.get_header_value("Authorization") == "Bearer " + secret) {
                    return httplib::Server::HandlerResponse::Unhandled;
                }
                res.status = 401;
                res.set_content("{\"message\":\"Unauthorized\"}\n", "application/json");
                return httplib::Server::HandlerResponse::Handled;
            });
    clash.Delete("/connections/", [](const httplib::Request &, httplib::Response &res) {
        logLine("clash api: DELETE /connections/");
        res.status = 204;
    });
    // experimental/clashapi/connections.go: the snapshot of every tracked connection (plain GET).
    clash.Get("/connections", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(snapshot().dump(), "application/json");
    });
    // As sing-box's clash API: one JSON line a second with the bytes of that second.
    clash.Get("/traffic", [](const httplib::Request &, httplib::Response &res) {
        auto last = std::make_shared<std::pair<long long, long long>>(g_up.load(), g_down.load());
        res.set_chunked_content_provider("application/json", [last](size_t, httplib::DataSink &sink) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const long long up = g_up.load(), down = g_down.load();
            const std::string line = "{\"up\":" + std::to_string(up - last->first)
                                     + ",\"down\":" + std::to_string(down - last->second) + "}\n";
            *last = {up, down};
            return sink.write(line.data(), line.size());
        });
    });
    std::string host = "127.0.0.1";
    int port = 0;
    if (!checked.clashController.empty()) {
        const auto colon = checked.clashController.rfind(':');
        host = checked.clashController.substr(0, colon);
        port = std::atoi(checked.clashController.substr(colon + 1).c_str());
    }
    // box.go: the clash API server is a service started once the inbounds (the TUN and its routes) are
    // up, which takes a while on a real system; a port taken by then is fatal.
    const long long clashDelay = [] {
        const char *ms = std::getenv("KELVO_SINGBOX_CLASH_DELAY_MS");
        return ms ? std::atoll(ms) : 0;
    }();
    const auto openClash = [&clash, host, port, controller = checked.clashController] {
        if (!clash.bind_to_port(host, port))
            fatal("start service: start clash api server: listen tcp " + controller + ": bind: address already in use");
        clash.listen_after_bind();
    };
    if (const char *capture = std::getenv("KELVO_SINGBOX_CAPTURE_PORT"); capture && checked.socksPort)
        captureOn(std::atoi(capture), checked);
    logLine(std::string("sing-box started (devkit stand-in") + (emulate113 ? ", 1.13 rules)" : ")"));
    if (const char *text = std::getenv("KELVO_SINGBOX_PRINT"))
        std::thread([text] {
            const char *after = std::getenv("KELVO_SINGBOX_PRINT_AFTER_MS");
            std::this_thread::sleep_for(std::chrono::milliseconds(after ? std::atoll(after) : 0));
            std::cerr << text << std::endl;
        }).detach();
    if (const char *ms = std::getenv("KELVO_SINGBOX_EXIT_AFTER_MS"))
        std::thread([delay = std::atoll(ms)] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            std::_Exit(1);
        }).detach();
    if (const char *ms = std::getenv("KELVO_SINGBOX_FATAL_AFTER_MS"))
        std::thread([delay = std::atoll(ms)] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            const char *text = std::getenv("KELVO_SINGBOX_FATAL_TEXT");
            // log/format.go colours the level (aurora.Red); log/observable.go writes the line, then os.Exit(1).
            std::cerr << "\x1b[31mFATAL\x1b[0m[0000] "
                      << (text ? text
                               : "start service: start inbound/tun[tun-in]: configure tun interface: "
                                 "operation not permitted")
                      << std::endl;
            std::_Exit(1);
        }).detach();
    if (port)
        std::thread([openClash, clashDelay] {
            std::this_thread::sleep_for(std::chrono::milliseconds(clashDelay));
            openClash();
        }).detach();
    // cmd/sing-box/cmd_run.go: on SIGTERM the box closes (routes and the TUN device are taken down),
    // within its own budget of a few seconds; KELVO_SINGBOX_CLOSE_MS is how long that takes here.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    int signalNumber = 0;
    sigwait(&stop, &signalNumber);
    logLine("sing-box closing");
    if (const char *ms = std::getenv("KELVO_SINGBOX_CLOSE_MS"))
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoll(ms)));
    logLine("sing-box closed");
    std::_Exit(0);
}
