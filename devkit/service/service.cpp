/*
 * Answers each request from scripted rules first and from registered routes second, and logs it
 * before either is tried. Listener threads enter through dispatch(), while the control handlers
 * change the rules, the log and the state that those threads read, so one mutex guards all three.
 * The route table is read without that mutex, so routes must be added before any listener starts.
 * The mutex is not recursive: code that holds lock() must not call a method that takes it again.
 */
#include "service.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace {

// Drops a slash only when the last character kept is also a slash, so "//sub///demo/" becomes
// "/sub/demo/" and a single trailing slash survives.
std::string collapseSlashes(const std::string &path)
{
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '/' && !out.empty() && out.back() == '/')
            continue;
        out.push_back(c);
    }
    return out;
}

// Every matcher given must agree; one that is absent, empty or not a string accepts anything, so a
// rule with no matchers catches every request.
bool ruleMatches(const Json &rule, const Call &call)
{
    auto field = [&](const char *key) -> std::string {
        const auto it = rule.find(key);
        return it != rule.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const std::string method = field("method");
    // "path" and "path_prefix" are compared with the collapsed path, so a rule written with a
    // double slash never matches.
    const std::string path = field("path");
    const std::string pathPrefix = field("path_prefix");
    const std::string address = field("address");
    const std::string scheme = field("scheme");
    return (method.empty() || method == call.req.method) && (path.empty() || path == call.path)
           && (pathPrefix.empty() || call.path.rfind(pathPrefix, 0) == 0)
           && (address.empty() || address == call.address) && (scheme.empty() || scheme == call.scheme);
}

} // namespace

// Members are initialised in the order service.h declares them: the copy for m_initialState is
// made before the argument is moved into m_state.
Service::Service(Json initialState)
    : m_initialState(initialState)
    , m_state(std::move(initialState))
{
}

// The pattern is compiled once here, so a malformed one throws at registration. Routes are tried
// in the order they were added.
void Service::route(std::string method, const std::string &pattern, Handler handler)
{
    m_routes.push_back({std::move(method), std::regex(pattern), std::move(handler)});
}

bool Service::secretOk(const httplib::Request &req)
{
    const auto l = lock();
    const std::string secret = m_state.value("secret", std::string());
    // An empty or absent secret refuses every request, even one that sends an empty header.
    return !secret.empty() && req.get_header_value("X-App-Secret") == secret;
}

void Service::sendJson(httplib::Response &res, int status, const Json &body)
{
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

void Service::record(const Call &call)
{
    Json headers = Json::object();
    // A header name repeated in the same spelling keeps only its last value.
    for (const auto &[name, value] : call.req.headers)
        headers[name] = value;
    const auto l = lock();
    // "path" is the collapsed form that rules and routes see; "target" is the request target as
    // received, with any query.
    m_requests.push_back({{"method", call.req.method},
                          {"scheme", call.scheme},
                          {"address", call.address},
                          {"port", call.req.local_port},
                          {"path", call.path},
                          {"target", call.req.target},
                          {"headers", headers},
                          {"body", call.req.body}});
}

// Returns true when a rule has written the answer, so dispatch() must not go on to the routes. The
// rule is chosen and its use counted under one lock, so two requests at once cannot both take the
// last use.
bool Service::applyRule(Call &call)
{
    Json rule;
    {
        const auto l = lock();
        for (auto it = m_rules.begin(); it != m_rules.end(); ++it) {
            if (!ruleMatches(*it, call))
                continue;
            // Copied before the erase below, because the answer is built after the lock is
            // released.
            rule = *it;
            if (it->contains("times")) {
                // With "times" 2 the first match stores 1 and the second erases the rule. Without
                // "times" the rule stays until the rules are cleared.
                const int left = (*it)["times"].get<int>() - 1;
                if (left <= 0)
                    m_rules.erase(it);
                else
                    (*it)["times"] = left;
            }
            // Leaving at once is required, as the erase may have invalidated the iterator.
            break;
        }
    }
    if (rule.is_null())
        return false;
    // The sleep runs without the lock, so a delayed answer does not hold up other requests or the
    // control API.
    if (const int delay = rule.value("delay_ms", 0); delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    call.res.status = rule.value("status", 200);
    if (rule.contains("headers"))
        for (const auto &[name, value] : rule["headers"].items())
            call.res.set_header(name, value.get<std::string>());
    std::string content, type;
    // "fill" wins over "body" and ignores "content_type"; with neither, only the status and
    // headers are set.
    if (rule.contains("fill")) {
        content.assign(rule["fill"].get<size_t>(), 'x');
        type = "text/plain";
    } else if (rule.contains("body")) {
        const Json &body = rule["body"];
        content = body.is_string() ? body.get<std::string>() : body.dump();
        type = rule.value("content_type", std::string(body.is_string() ? "text/plain" : "application/json"));
    } else {
        return true;
    }
    if (rule.value("compress", true)) {
        call.res.set_content(std::move(content), type);
    } else {
        // httplib compresses a whole body for clients that accept it, but never a provider of known
        // length: the body goes out as it is, with its true Content-Length.
        auto shared = std::make_shared<std::string>(std::move(content));
        // The provider runs after this method has returned, so the lambda shares ownership of the
        // text.
        call.res.set_content_provider(
            shared->size(), type, [shared](size_t offset, size_t length, httplib::DataSink &sink) {
                return sink.write(shared->data() + offset, std::min(length, shared->size() - offset));
            });
    }
    return true;
}

void Service::dispatch(Call &call)
{
    // Must come first: the log, the rules and the routes all read call.path.
    call.path = collapseSlashes(call.req.path);
    record(call);
    if (applyRule(call))
        return;
    for (const Route &r : m_routes) {
        // The captures in call.match point into call.path, so a handler must not change the path
        // while it uses them. A known path asked with another method ends in the 404 below.
        if (r.method != call.req.method || !std::regex_match(call.path, call.match, r.pattern))
            continue;
        r.handler(*this, call);
        return;
    }
    sendJson(call.res, 404, {{"detail", "Not Found"}});
}

void Service::registerControl(httplib::Server &control)
{
    // On bad JSON it has already written the 400, so the caller only returns. Parsing happens
    // before the lock is taken.
    auto parse = [](const httplib::Request &req, httplib::Response &res, Json &out) {
        out = Json::parse(req.body, nullptr, false);
        if (out.is_discarded()) {
            sendJson(res, 400, {{"detail", "body is not JSON"}});
            return false;
        }
        return true;
    };
    // A rule: optional matchers "method", "path", "path_prefix", "address", "scheme"; optional "times";
    // the answer "status", "body" (text as is, anything else as JSON), "content_type", "headers",
    // "delay_ms", or "fill" (that many bytes of filler); "compress": false sends the body uncompressed
    // even to a client that accepts gzip.
    control.Post("/control/rules", [this, parse](const httplib::Request &req, httplib::Response &res) {
        Json rule;
        if (!parse(req, res, rule))
            return;
        const auto l = lock();
        // New rules go to the end and the first match wins, so an earlier, broader rule hides a
        // later one.
        m_rules.push_back(rule);
        sendJson(res, 200, {{"rules", m_rules.size()}});
    });
    control.Delete("/control/rules", [this](const httplib::Request &, httplib::Response &res) {
        const auto l = lock();
        m_rules = Json::array();
        sendJson(res, 200, Json::object());
    });
    control.Get("/control/requests", [this](const httplib::Request &, httplib::Response &res) {
        const auto l = lock();
        sendJson(res, 200, m_requests);
    });
    control.Delete("/control/requests", [this](const httplib::Request &, httplib::Response &res) {
        const auto l = lock();
        m_requests = Json::array();
        sendJson(res, 200, Json::object());
    });
    control.Get("/control/state", [this](const httplib::Request &, httplib::Response &res) {
        const auto l = lock();
        sendJson(res, 200, m_state);
    });
    // Merge patch (RFC 7396) into the state: {"subscriptions": {"a": {"body": "..."}}} adds one.
    control.Post("/control/state", [this, parse](const httplib::Request &req, httplib::Response &res) {
        Json patch;
        if (!parse(req, res, patch))
            return;
        const auto l = lock();
        // A null member removes that key, and an array replaces the old one whole instead of being
        // joined to it.
        m_state.merge_patch(patch);
        sendJson(res, 200, m_state);
    });
    control.Post("/control/reset", [this](const httplib::Request &, httplib::Response &res) {
        // One lock covers all three assignments, so no request sees new state with old rules.
        // m_initialState is copied, which lets reset be called again.
        const auto l = lock();
        m_rules = Json::array();
        m_requests = Json::array();
        m_state = m_initialState;
        sendJson(res, 200, Json::object());
    });
}
