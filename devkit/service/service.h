#pragma once

// The devkit stand-in for the service back end. One Service holds the data and the routes; every
// listener (one per scheme and loopback address) hands its requests to Service::dispatch.
// Scripted rules (from the control API) answer before the routes do, so a test can make any address
// answer any status, body or delay; a listener can also be taken down to refuse connections.

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

using Json = nlohmann::ordered_json;

// One request as a route sees it.
struct Call {
    const httplib::Request &req;
    httplib::Response &res;
    std::string scheme;  // "http" or "https"
    std::string address; // the loopback address the request arrived on
    std::string path;    // runs of '/' collapsed into one ("/api//x/" is "/api/x/")
    std::smatch match;   // captures of the route's pattern against `path`
};

class Service
{
public:
    using Handler = std::function<void(Service &, Call &)>;

    explicit Service(Json initialState);

    // Adds a route; `pattern` must match the whole collapsed path.
    void route(std::string method, const std::string &pattern, Handler handler);

    // Answers one request: the first matching scripted rule, else the first matching route, else 404.
    void dispatch(Call &call);

    // The data the routes serve (secret, allowed domains, links, version policy, subscriptions, ...).
    // Routes read and change it under lock().
    Json &state() { return m_state; }
    std::unique_lock<std::mutex> lock() { return std::unique_lock(m_mutex); }

    // True when the request carries "X-App-Secret" equal to the configured secret.
    bool secretOk(const httplib::Request &req);

    static void sendJson(httplib::Response &res, int status, const Json &body);

    // Control API: rules, request log, state, reset. Listener control lives in main.cpp.
    void registerControl(httplib::Server &control);

private:
    struct Route {
        std::string method;
        std::regex pattern;
        Handler handler;
    };

    bool applyRule(Call &call);
    void record(const Call &call);

    std::mutex m_mutex;
    Json m_initialState;
    Json m_state;
    Json m_rules = Json::array();
    Json m_requests = Json::array();
    std::vector<Route> m_routes;
};

// Route groups, one function per area.
void registerKeysRoutes(Service &service);
void registerAccountRoutes(Service &service);
// Confirms a Telegram sign-in (the newest pending one when `startParam` is empty) with `token` (the
// first account's when empty). The control call and the console command "tg-confirm" both use it.
bool confirmTelegram(Service &service, std::string startParam, std::string token);
void registerFilesRoutes(Service &service);
