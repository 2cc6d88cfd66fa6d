// Keys and service data: allowed subscription domains, version policy, service links, subscriptions.

#include "service.h"

namespace {

// Three bytes become four characters of six bits each; a tail of one or two bytes is filled with
// zero bits and padded with '='. "Man" gives "TWFu", "Ma" gives "TWE=", "M" gives "TQ==", and
// empty input gives an empty string.
std::string base64(const std::string &in)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // The test adds to i because in.size() - 2 would wrap round to a huge number for an input
    // shorter than two bytes.
    for (; i + 2 < in.size(); i += 3) {
        // Without the casts a byte of 0x80 or more could be negative as a char, and n >> 18 would
        // index outside the 64-character table.
        const unsigned n = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
        out += {alphabet[n >> 18], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63], alphabet[n & 63]};
    }
    if (i + 1 == in.size()) {
        const unsigned n = (unsigned char)in[i] << 16;
        out += {alphabet[n >> 18], alphabet[(n >> 12) & 63], '=', '='};
    } else if (i + 2 == in.size()) {
        const unsigned n = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
        out += {alphabet[n >> 18], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63], '='};
    }
    return out;
}

// On false the 403 is already written, so the handler just returns. Call it before taking
// s.lock(): secretOk() locks the same non-recursive mutex.
bool requireSecret(Service &s, Call &call)
{
    if (s.secretOk(call.req))
        return true;
    Service::sendJson(call.res, 403, {{"detail", "Invalid app secret"}});
    return false;
}

} // namespace

void registerKeysRoutes(Service &service)
{
    service.route("POST", "/api/get_allowed_domain/", [](Service &s, Call &call) {
        if (!requireSecret(s, call))
            return;
        const auto l = s.lock();
        Service::sendJson(call.res, 200, {{"domains", s.state().value("allowed_domains", Json::array())}});
    });

    service.route("POST", "/api/app_version/check", [](Service &s, Call &call) {
        if (!requireSecret(s, call))
            return;
        const Json body = Json::parse(call.req.body, nullptr, false);
        // Both fields only have to be present; their values do not change the answer, which is the
        // "version" object of the state.
        if (body.is_discarded() || !body.is_object() || !body.contains("os") || !body.contains("version")) {
            Service::sendJson(call.res, 422, {{"detail", "os and version are required"}});
            return;
        }
        const auto l = s.lock();
        Service::sendJson(call.res, 200, s.state().value("version", Json::object()));
    });

    service.route("GET", "/api/app_links", [](Service &s, Call &call) {
        if (!requireSecret(s, call))
            return;
        const auto l = s.lock();
        Service::sendJson(call.res, 200, s.state().value("links", Json::object()));
    });

    // Subscriptions: state "subscriptions" maps a name to {"body": links text, "base64": bool,
    // "expired": bool}. An expired one answers 402 as the real service does.
    service.route("GET", "/sub/([^/]+)", [](Service &s, Call &call) {
        const std::string name = call.match[1];
        const auto l = s.lock();
        const Json subs = s.state().value("subscriptions", Json::object());
        if (!subs.contains(name)) {
            Service::sendJson(call.res, 404, {{"detail", "Unknown subscription"}});
            return;
        }
        // A reference into the local copy subs, which therefore has to outlive it.
        const Json &sub = subs[name];
        if (sub.value("expired", false)) {
            Service::sendJson(call.res, 402, {{"detail", "Subscription expired"}});
            return;
        }
        const std::string body = sub.value("body", std::string());
        call.res.status = 200;
        call.res.set_content(sub.value("base64", false) ? base64(body) : body, "text/plain; charset=utf-8");
    });
}
