// kelvo-devkit-service: the service back end stand-in.
//
//   kelvo-devkit-service [--http 127.0.0.2,127.0.0.3] [--https 127.0.0.2] [--cert server.pem --key server.key]
//                        [--control 127.0.0.1] [--secret S] [--state file.json] [--exit-on-stdin-eof]
//
// Every HTTP address listens on one shared port and every HTTPS address on another, so an address
// with its host swapped for another loopback address still names the same service. When ready it
// prints one JSON line: {"http_port":…,"https_port":…,"control_port":…}.
// The control API (plain HTTP) adds: POST /control/listener {"scheme","address","up"} to refuse or
// accept connections on one address.
//
// POST /control/tg/confirm {"start_param"?, "token"?} confirms a Telegram sign-in, as the console command
// "tg-confirm [start_param [token]]" on standard input does; e-mail codes are printed on standard error.
//
// For the demo: `--state devkit/service/demo-state.json` serves the subscriptions "/sub/demo" (plain),
// "/sub/demo-b64" (Base64) and "/sub/expired" (402) with made-up servers.

#include "service.h"

#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

namespace {

std::vector<std::string> splitList(const std::string &text)
{
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty())
            out.push_back(item);
    return out;
}

// One version description as the service answers it.
Json versionEntry(const std::string &version, bool stable, bool beta, bool forbidden, const Json &urls)
{
    return {
        {"version", version},        {"os", "windows"},       {"download_urls", urls.is_null() ? Json::array() : urls},
        {"is_stable", stable},       {"has_beta", false},     {"is_beta", beta},
        {"is_forbidden", forbidden}, {"is_undesired", false}, {"is_deprecated", false},
        {"user_message", nullptr}};
}

Json defaultState()
{
    return {
        {"secret", "K3lv0VpnDesktopClientSecret0123456789abc"},
        {"allowed_domains", {"sub.kelvo.app", "kelvo.app"}},
        {"version",
         {{"current_version", versionEntry("2.0.3", true, false, false, {})},
          {"new_version", versionEntry("2.0.3", true, false, false, {})},
          {"old_version", versionEntry("1.0.0", true, false, false, {})}}},
        {"links",
         {{"bot_link", "https://t.me/kelvo_vpn_bot"},
          {"email", "support@kelvo.app"},
          {"support_link", "https://t.me/kelvo_support"},
          {"site_link", "https://kelvo.app"},
          {"login_lk", "https://kelvo.app/account"},
          {"tgk_link", "https://t.me/kelvo_news"},
          {"privacy_policy", "https://kelvo.app/privacy"},
          {"conditions", "https://kelvo.app/terms"},
          {"faq_link", "https://kelvo.app/faq"},
          {"buy_link", "https://kelvo.app/buy"}}},
        {"subscriptions", Json::object()},
        {"accounts", {{"demo@kelvo.app", {{"token", "demo-account-token-0123456789abcdef"}}}}},
        {"tokens",
         {{"demo-account-token-0123456789abcdef",
           {{"keys", Json::array()},
            {"traffic",
             {{"tariff",
               {{"translations", {{{"lang", "en"}, {"name", "Premium"}}, {{"lang", "ru"}, {"name", "Премиум"}}}}}},
              {"traffic_types",
               {{{"type_key", "vless"},
                 {"used_bytes", 5368709120LL},
                 {"limit_gb", 100},
                 {"translations",
                  {{{"lang", "en"}, {"name", "VPN traffic"}}, {{"lang", "ru"}, {"name", "VPN-трафик"}}}}},
                {{"type_key", "white"},
                 {"used_gb", 2.34},
                 {"limit_gb", 1536},
                 {"translations",
                  {{{"lang", "en"}, {"name", "whitelist traffic"}},
                   {{"lang", "ru"}, {"name", "трафик белых списков"}}}}}}}}}}}}},
    };
}

class Listeners
{
public:
    Listeners(Service &service, std::string cert, std::string key)
        : m_service(service)
        , m_cert(std::move(cert))
        , m_key(std::move(key))
    {
    }

    ~Listeners()
    {
        for (auto &[id, l] : m_listeners)
            stop(l);
    }

    // Binds every address of one scheme to a single free port; 0 when there is nothing to bind.
    int bindAll(const std::string &scheme, const std::vector<std::string> &addresses)
    {
        if (addresses.empty())
            return 0;
        for (int attempt = 0; attempt < 50; ++attempt) {
            std::vector<Listener> bound;
            Listener first = make(scheme, addresses[0]);
            const int port = first.server->bind_to_any_port(addresses[0]);
            if (port <= 0)
                continue;
            first.port = port;
            bound.push_back(std::move(first));
            bool ok = true;
            for (size_t i = 1; i < addresses.size() && ok; ++i) {
                Listener l = make(scheme, addresses[i]);
                l.port = port;
                ok = l.server->bind_to_port(addresses[i], port);
                bound.push_back(std::move(l));
            }
            if (!ok)
                continue; // someone holds that port on another address: try another one
            for (Listener &l : bound) {
                start(l);
                m_listeners.emplace(scheme + "://" + l.address, std::move(l));
            }
            return port;
        }
        std::cerr << "cannot bind " << scheme << " listeners\n";
        std::exit(2);
    }

    bool setUp(const std::string &scheme, const std::string &address, bool up)
    {
        const std::lock_guard g(m_mutex);
        const auto it = m_listeners.find(scheme + "://" + address);
        if (it == m_listeners.end())
            return false;
        Listener &l = it->second;
        if (!up) {
            stop(l);
            return true;
        }
        if (l.server && l.thread.joinable())
            return true;
        const int port = l.port;
        l = make(scheme, address);
        l.port = port;
        if (!l.server->bind_to_port(address, port))
            return false;
        start(l);
        return true;
    }

private:
    struct Listener {
        std::string scheme;
        std::string address;
        int port = 0;
        std::unique_ptr<httplib::Server> server;
        std::thread thread;
    };

    Listener make(const std::string &scheme, const std::string &address)
    {
        Listener l;
        l.scheme = scheme;
        l.address = address;
        if (scheme == "https")
            l.server = std::make_unique<httplib::SSLServer>(m_cert.c_str(), m_key.c_str());
        else
            l.server = std::make_unique<httplib::Server>();
        if (!l.server->is_valid()) {
            std::cerr << "cannot create the " << scheme << " server (certificate?)\n";
            std::exit(2);
        }
        // One request per connection: a listener taken down then refuses at once, with no kept-alive
        // connection still answering for it, and stopping it never waits for an idle client.
        l.server->set_keep_alive_max_count(1);
        auto handler = [this, scheme, address](const httplib::Request &req, httplib::Response &res) {
            Call call{req, res, scheme, address, {}, {}};
            m_service.dispatch(call);
        };
        l.server->Get(".*", handler);
        l.server->Post(".*", handler);
        l.server->Put(".*", handler);
        l.server->Delete(".*", handler);
        l.server->Patch(".*", handler);
        return l;
    }

    static void start(Listener &l)
    {
        httplib::Server *server = l.server.get();
        l.thread = std::thread([server] { server->listen_after_bind(); });
        // stop() does nothing to a server that has not started running yet, so never hand out one
        // that could still be starting (the ready line and the control API rely on that).
        for (int i = 0; i < 2000 && !server->is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    static void stop(Listener &l)
    {
        if (!l.server)
            return;
        l.server->stop();
        if (l.thread.joinable())
            l.thread.join();
        l.server.reset();
    }

    Service &m_service;
    std::string m_cert;
    std::string m_key;
    std::mutex m_mutex;
    std::map<std::string, Listener> m_listeners;
};

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> http, https;
    std::string cert, key, controlAddress = "127.0.0.1", stateFile, secret;
    bool exitOnStdinEof = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << arg << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--http")
            http = splitList(next());
        else if (arg == "--https")
            https = splitList(next());
        else if (arg == "--cert")
            cert = next();
        else if (arg == "--key")
            key = next();
        else if (arg == "--control")
            controlAddress = next();
        else if (arg == "--state")
            stateFile = next();
        else if (arg == "--secret")
            secret = next();
        else if (arg == "--exit-on-stdin-eof")
            exitOnStdinEof = true;
        else {
            std::cerr << "unknown argument " << arg << "\n";
            return 2;
        }
    }
    if (http.empty() && https.empty())
        http = {"127.0.0.1"};

    Json state = defaultState();
    if (!stateFile.empty()) {
        std::ifstream in(stateFile);
        const Json patch = Json::parse(in, nullptr, false);
        if (patch.is_discarded()) {
            std::cerr << "cannot read " << stateFile << "\n";
            return 2;
        }
        state.merge_patch(patch);
    }
    if (!secret.empty())
        state["secret"] = secret;

    Service service(state);
    registerKeysRoutes(service);
    registerAccountRoutes(service);
    registerFilesRoutes(service);

    Listeners listeners(service, cert, key);
    const int httpPort = listeners.bindAll("http", http);
    const int httpsPort = listeners.bindAll("https", https);

    httplib::Server control;
    service.registerControl(control);
    control.Post("/control/listener", [&listeners](const httplib::Request &req, httplib::Response &res) {
        const Json body = Json::parse(req.body, nullptr, false);
        if (body.is_discarded() || !body.is_object()) {
            Service::sendJson(res, 400, {{"detail", "body is not JSON"}});
            return;
        }
        const bool ok = listeners.setUp(body.value("scheme", std::string("http")), body.value("address", std::string()),
                                        body.value("up", true));
        Service::sendJson(res, ok ? 200 : 404, {{"ok", ok}});
    });
    control.Post("/control/tg/confirm", [&service](const httplib::Request &req, httplib::Response &res) {
        const Json body = Json::parse(req.body.empty() ? std::string("{}") : req.body, nullptr, false);
        if (body.is_discarded() || !body.is_object()) {
            Service::sendJson(res, 400, {{"detail", "body is not JSON"}});
            return;
        }
        const bool ok =
            confirmTelegram(service, body.value("start_param", std::string()), body.value("token", std::string()));
        Service::sendJson(res, ok ? 200 : 404, {{"ok", ok}});
    });
    const int controlPort = control.bind_to_any_port(controlAddress);
    if (controlPort <= 0) {
        std::cerr << "cannot bind the control port\n";
        return 2;
    }

    // Console commands; with --exit-on-stdin-eof, the test that started us is gone when its end of our
    // stdin closes.
    std::thread([&service, exitOnStdinEof] {
        std::string line;
        while (std::getline(std::cin, line)) {
            std::istringstream words(line);
            std::string command, startParam, token;
            words >> command >> startParam >> token;
            if (command == "tg-confirm" && !confirmTelegram(service, startParam, token))
                std::cerr << "no such telegram sign-in" << std::endl;
        }
        if (exitOnStdinEof)
            std::_Exit(0);
    }).detach();

    std::cout << Json{{"http_port", httpPort}, {"https_port", httpsPort}, {"control_port", controlPort}}.dump()
              << std::endl;
    control.listen_after_bind();
    return 0;
}
