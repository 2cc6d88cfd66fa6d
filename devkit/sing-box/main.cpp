// Devkit stand-in for sing-box: "sing-box run -c <file>" or "sing-box check -c <file>", with
// "--emulate 1.13" (or KELVO_SINGBOX_EMULATE=1.13 in the environment) for the rules of 1.13.
//
// Decodes the configuration strictly, as sing-box does for the fields our client writes: an unknown
// field, a wrong type or a reference to a missing outbound or DNS server is fatal. A fatal error is
// printed as "FATAL[0000] …" on standard error and ends the program with status 1. Once started it
// logs to log.output, serves the clash API (DELETE /connections/ answers 204 and is written to the
// log; GET /traffic streams one line {"up":…,"down":…} a second with the bytes relayed in that second;
// with clash_api.secret every route answers 401 unless asked with "Authorization: Bearer <secret>")
// and creates no TUN device. The TUN addresses must be IPv4 or IPv6 prefixes, as sing-box parses them.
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

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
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

[[noreturn]] void fatal(const std::string &why)
{
    std::cerr << "FATAL[0000] " << why << std::endl;
    std::exit(1);
}

using Fields = std::set<std::string>;

Fields operator+(Fields a, const Fields &b)
{
    a.insert(b.begin(), b.end());
    return a;
}

const Fields kDial = {
    "detour",          "bind_interface",   "inet4_bind_address", "inet6_bind_address",    "routing_mark",
    "reuse_addr",      "connect_timeout",  "tcp_fast_open",      "tcp_multi_path",        "udp_fragment",
    "domain_resolver", "network_strategy", "network_type",       "fallback_network_type", "fallback_delay",
    "domain_strategy"};
// Listen fields, with the legacy inbound fields sing-box still decodes (deprecated since 1.11).
const Fields kListen = {"listen",         "listen_port",     "tcp_fast_open",
                        "tcp_multi_path", "udp_fragment",    "udp_timeout",
                        "detour",         "sniff",           "sniff_override_destination",
                        "sniff_timeout",  "domain_strategy", "udp_disable_domain_unmapping"};
const Fields kRule = {"inbound",
                      "ip_version",
                      "network",
                      "auth_user",
                      "protocol",
                      "client",
                      "domain",
                      "domain_suffix",
                      "domain_keyword",
                      "domain_regex",
                      "source_ip_cidr",
                      "source_ip_is_private",
                      "ip_cidr",
                      "ip_is_private",
                      "source_port",
                      "source_port_range",
                      "port",
                      "port_range",
                      "process_name",
                      "process_path",
                      "process_path_regex",
                      "package_name",
                      "user",
                      "user_id",
                      "clash_mode",
                      "network_type",
                      "rule_set",
                      "invert",
                      "action",
                      "outbound",
                      "server",
                      "type",
                      "mode",
                      "rules",
                      "strategy",
                      "disable_cache",
                      "rewrite_ttl",
                      "client_subnet",
                      "query_type"};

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
    checkFields(
        c,
        {"log", "dns", "ntp", "certificate", "endpoints", "inbounds", "outbounds", "route", "services", "experimental"},
        "");
    if (c.contains("log")) {
        checkFields(c["log"], {"disabled", "level", "output", "timestamp"}, "log");
        out.logOutput = str(c["log"], "output");
    }
    int i = 0;
    for (const auto &in : c.value("inbounds", json::array())) {
        const std::string where = "inbounds[" + std::to_string(i++) + "]";
        const std::string type = str(in, "type");
        if (type == "tun") {
            checkFields(in,
                        Fields{"type",
                               "tag",
                               "interface_name",
                               "address",
                               "mtu",
                               "auto_route",
                               "iproute2_table_index",
                               "iproute2_rule_index",
                               "auto_redirect",
                               "strict_route",
                               "route_address",
                               "route_exclude_address",
                               "include_interface",
                               "exclude_interface",
                               "include_uid",
                               "exclude_uid",
                               "include_package",
                               "exclude_package",
                               "platform",
                               "stack",
                               "endpoint_independent_nat"}
                            + kListen,
                        where);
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
            checkFields(o,
                        Fields{"type", "tag", "server", "server_port", "version", "username", "password", "network",
                               "udp_over_tcp"}
                            + kDial,
                        where);
        else if (type == "direct")
            checkFields(o, Fields{"type", "tag"} + kDial, where);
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
        checkFields(dns,
                    {"servers", "rules", "final", "strategy", "disable_cache", "disable_expire", "independent_cache",
                     "cache_capacity", "reverse_mapping", "client_subnet", "fakeip"},
                    "dns");
        i = 0;
        for (const auto &s : dns.value("servers", json::array())) {
            const std::string where = "dns.servers[" + std::to_string(i++) + "]";
            if (s.contains("type"))
                checkFields(s,
                            Fields{"type", "tag", "server", "server_port", "path", "headers", "tls", "detour"} + kDial,
                            where);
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
            checkFields(r, kRule, "dns.rules[" + std::to_string(i++) + "]");
            if (!str(r, "server").empty() && !dnsTags.count(str(r, "server")))
                fatal("initialize DNS rule[" + std::to_string(i - 1) + "]: server not found: " + str(r, "server"));
        }
        if (!str(dns, "final").empty() && !dnsTags.count(str(dns, "final")))
            fatal("initialize DNS router: default DNS server not found: " + str(dns, "final"));
    }
    if (c.contains("route")) {
        const json &route = c["route"];
        checkFields(route,
                    {"rules", "rule_set", "final", "auto_detect_interface", "override_android_vpn", "default_interface",
                     "default_mark", "default_domain_resolver", "default_network_strategy", "default_network_type",
                     "default_fallback_network_type", "default_fallback_delay", "find_process"},
                    "route");
        i = 0;
        for (const auto &r : route.value("rules", json::array())) {
            checkFields(r, kRule, "route.rules[" + std::to_string(i++) + "]");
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
        checkFields(c["experimental"], {"cache_file", "clash_api", "v2ray_api"}, "experimental");
        if (c["experimental"].contains("clash_api")) {
            const json &clash = c["experimental"]["clash_api"];
            checkFields(clash,
                        {"external_controller", "external_ui", "external_ui_download_url",
                         "external_ui_download_detour", "secret", "default_mode", "access_control_allow_origin",
                         "access_control_allow_private_network"},
                        "experimental.clash_api");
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

std::atomic<long long> g_up{0};
std::atomic<long long> g_down{0};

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
    char buf[16384];
    pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
    for (bool done = false; !done;) {
        if (poll(fds, 2, -1) <= 0)
            break;
        for (int i = 0; i < 2 && !done; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0 || write(fds[1 - i].fd, buf, size_t(n)) != n)
                done = true;
            else
                (i == 0 ? g_up : g_down) += n;
        }
    }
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
        if (!clash.bind_to_port(host, port))
            fatal("start service: start clash api server: listen tcp " + checked.clashController
                  + ": bind: address already in use");
    }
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
        clash.listen_after_bind();
    for (;;)
        pause();
}
