// The account: e-mail codes, Telegram confirmations, the account's keys and traffic, and the QR key
// transfers of the main API.
//
// State read here:
//   "accounts":  {"<email>": {"token": "<token>"}}              who can ask for an e-mail code
//   "tokens":    {"<token>": {"keys": [...], "traffic": {...},  what a token answers on /tv/keys and
//                 "no_subscription": bool}}                     /tv/traffic (an unknown token: 401)
//   "qr_secret_code": "<128 hex>"                               when set, the QR calls must carry it
// State written here (read it back with GET /control/state):
//   "email_codes": {"<email>": {"code": "123456", "expired": bool}}   also printed on standard error
//   "tg_links":    {"<start_param>": {"status": "pending"|"confirmed"|"expired", "token": ...}}
//   "qr":          {"<qr_sec>": {"key_name": ..., "key_value": ...}}  a transfer, once opened

#include "service.h"

#include <iostream>
#include <random>

namespace {

std::string randomDigits(int n)
{
    // Static, so the device is opened once and not for each code.
    static std::random_device device;
    std::string out;
    for (int i = 0; i < n; ++i)
        out.push_back(char('0' + device() % 10));
    return out;
}

// Each character carries four bits, so the 32 characters used for a sign-in make 128 random bits,
// enough that two sign-ins don't collide in practice.
std::string randomHex(int n)
{
    static std::random_device device;
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < n; ++i)
        out.push_back(digits[device() % 16]);
    return out;
}

// Sends the refusal itself, so a handler only has to return on false; sending another answer there
// would overwrite or double this one.
bool requireSecret(Service &s, Call &call)
{
    if (s.secretOk(call.req))
        return true;
    Service::sendJson(call.res, 403, {{"detail", "Invalid app secret"}});
    return false;
}

// The JSON object body, or a 422 answer and nothing.
std::optional<Json> objectBody(Call &call)
{
    // The last argument turns exceptions off: malformed text comes back as a discarded value,
    // which gets the same 422 as valid JSON that is not an object, such as an array.
    const Json body = Json::parse(call.req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        Service::sendJson(call.res, 422, {{"detail", "a JSON object is required"}});
        return std::nullopt;
    }
    return body;
}

// A missing field and one of the wrong type both give an empty string, so handlers need one check
// for both. A code sent as the number 123456 reads as empty and doesn't match the stored "123456".
std::string text(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The account a token names, under lock; null when the token is unknown.
const Json *tokenAccount(Service &s, const Call &call)
{
    const std::string token = call.req.get_header_value("X-TV-Token");
    // On a state without "tokens", operator[] adds a null entry, which is_object() then rejects;
    // the other handlers test their sections the same way for this reason.
    const Json &tokens = s.state()["tokens"];
    if (token.empty() || !tokens.is_object() || !tokens.contains(token))
        return nullptr;
    // Points into the shared state, so the caller must hold the lock for as long as it reads
    // through the pointer.
    return &tokens[token];
}

bool qrSecretOk(Service &s, const Json &body)
{
    const std::string expected = s.state().value("qr_secret_code", std::string());
    // With no code configured, any body passes, even one without a secret_code field.
    return expected.empty() || text(body, "secret_code") == expected;
}

// The transfer a get or set call names, under the state's lock; nullptr once the refusal (a wrong
// secret code, an unknown transfer) has been sent.
Json *knownTransfer(Service &s, Call &call, const Json &body)
{
    // The secret code is checked before the lookup, so a caller with a wrong one gets 403 whether
    // or not the transfer exists.
    if (!qrSecretOk(s, body)) {
        Service::sendJson(call.res, 403, {{"detail", "Invalid secret code"}});
        return nullptr;
    }
    Json &qr = s.state()["qr"];
    const std::string qrSec = text(body, "qr_sec");
    if (!qr.is_object() || !qr.contains(qrSec)) {
        Service::sendJson(call.res, 404, {{"detail", "Unknown transfer"}});
        return nullptr;
    }
    // Writable on purpose: the set call fills the transfer through this pointer. It stops being
    // valid once the entry is erased.
    return &qr[qrSec];
}

} // namespace

// Marks a Telegram sign-in confirmed with the token of `token` (the first known token when empty); the
// newest pending sign-in when `startParam` is empty. False when there is no such sign-in.
bool confirmTelegram(Service &s, std::string startParam, std::string token)
{
    const auto l = s.lock();
    Json &links = s.state()["tg_links"];
    if (!links.is_object())
        return false;
    if (startParam.empty()) {
        for (auto it = links.begin(); it != links.end(); ++it)
            if (text(*it, "status") == "pending")
                startParam = it.key();
    }
    // A sign-in has to have been requested first; confirming never creates one. One named by the
    // caller is accepted whatever its status, even if it had expired.
    if (startParam.empty() || !links.contains(startParam))
        return false;
    if (token.empty()) {
        const Json &tokens = s.state()["tokens"];
        if (tokens.is_object() && !tokens.empty())
            token = tokens.begin().key();
    }
    // Replaces the whole entry, and the client sees the change at its next verify-tg-link call.
    links[startParam] = {{"status", "confirmed"}, {"token", token}};
    std::cerr << "telegram sign-in " << startParam << " confirmed" << std::endl;
    return true;
}

// Most handlers follow one order: application secret, JSON body, lock, state. The first two need
// no shared data, so a bad request is refused without taking the lock. Once taken, the lock is
// held until the handler returns, which keeps a check and the change that depends on it together.
void registerAccountRoutes(Service &service)
{
    service.route("POST", "/api/tv/auth/request-email-code", [](Service &s, Call &call) {
        if (!requireSecret(s, call))
            return;
        const std::optional<Json> body = objectBody(call);
        if (!body)
            return;
        const std::string email = text(*body, "email");
        const auto l = s.lock();
        const Json &accounts = s.state()["accounts"];
        // An unknown address is refused before a code is made, so nothing is stored or printed for
        // it.
        if (email.empty() || !accounts.is_object() || !accounts.contains(email)) {
            Service::sendJson(call.res, 404, {{"detail", {{"error", "user_not_found"}}}});
            return;
        }
        const std::string code = randomDigits(6);
        // Overwrites an earlier code for the same address, so only the latest one works. The flag
        // starts as false, and verify-email-code reads it.
        s.state()["email_codes"][email] = {{"code", code}, {"expired", false}};
        std::cerr << "e-mail code for " << email << ": " << code << std::endl;
        Service::sendJson(call.res, 200, {{"ok", true}});
    });

    service.route("POST", "/api/tv/auth/verify-email-code", [](Service &s, Call &call) {
        if (!requireSecret(s, call))
            return;
        const std::optional<Json> body = objectBody(call);
        if (!body)
            return;
        const std::string email = text(*body, "email");
        const auto l = s.lock();
        Json &codes = s.state()["email_codes"];
        // contains() comes before codes[email], which would otherwise insert an entry for an
        // unknown address. An address without a code and a wrong code get the same answer.
        if (!codes.is_object() || !codes.contains(email) || text(codes[email], "code") != text(*body, "code")) {
            Service::sendJson(call.res, 400, {{"detail", {{"error", "invalid_code"}}}});
            return;
        }
        // Checked after the code itself, so only someone who sent the right code learns that it
        // has expired. The entry stays, and repeating the call gives the same answer.
        if (codes[email].value("expired", false)) {
            Service::sendJson(call.res, 400, {{"detail", {{"error", "code_expired"}}}});
            return;
        }
        // A code works once: sending it again finds no entry and gets invalid_code.
        codes.erase(email);
        Service::sendJson(call.res, 200, {{"token", text(s.state()["accounts"][email], "token")}});
    });

    // The X-TV-Token header is the only credential here and in the traffic call; neither checks
    // the application secret or reads the body.
    service.route("POST", "/api/tv/keys", [](Service &s, Call &call) {
        const auto l = s.lock();
        const Json *account = tokenAccount(s, call);
        if (!account) {
            Service::sendJson(call.res, 401, {{"detail", "Invalid token"}});
            return;
        }
        // Tested before the keys, so an account with this flag gets 404 even if keys are listed
        // for it. Without the flag, an account that lists none gets 200 with an empty array.
        if (account->value("no_subscription", false)) {
            Service::sendJson(call.res, 404, {{"detail", {{"error", "no_vless_config"}}}});
            return;
        }
        Service::sendJson(call.res, 200, {{"keys", account->value("keys", Json::array())}});
    });

    service.route("POST", "/api/tv/traffic", [](Service &s, Call &call) {
        const auto l = s.lock();
        const Json *account = tokenAccount(s, call);
        if (!account) {
            Service::sendJson(call.res, 401, {{"detail", "Invalid token"}});
            return;
        }
        // An account without traffic data still gets both fields, a null tariff and an empty list,
        // so the answer keeps its shape.
        Service::sendJson(call.res, 200,
                          account->value("traffic", Json{{"tariff", nullptr}, {"traffic_types", Json::array()}}));
    });

    service.route("POST", "/api/tv/auth/request-tg-link", [](Service &s, Call &call) {
        if (!requireSecret(s, call))
            return;
        const std::string startParam = randomHex(32);
        const auto l = s.lock();
        // Stored before the answer is sent, so the start_param the client receives is already
        // known to verify-tg-link and confirmTelegram().
        s.state()["tg_links"][startParam] = {{"status", "pending"}};
        const std::string bot = s.state()["links"].value("bot_link", std::string("https://t.me/kelvo_vpn_bot"));
        std::cerr << "telegram sign-in " << startParam << " waits for tg-confirm" << std::endl;
        // The same value goes out twice: inside the link, where it travels to the bot, and by
        // itself, for the client to send back when it asks for the status.
        Service::sendJson(call.res, 200, {{"bot_link", bot + "?start=" + startParam}, {"start_param", startParam}});
    });

    service.route("POST", "/api/tv/auth/verify-tg-link", [](Service &s, Call &call) {
        if (!requireSecret(s, call))
            return;
        const std::optional<Json> body = objectBody(call);
        if (!body)
            return;
        const std::string startParam = text(*body, "start_param");
        const auto l = s.lock();
        const Json &links = s.state()["tg_links"];
        if (!links.is_object() || !links.contains(startParam)) {
            Service::sendJson(call.res, 404, {{"detail", "Unknown sign-in"}});
            return;
        }
        const Json &link = links[startParam];
        const std::string status = text(link, "status");
        // The entry is left in place, so asking again after confirmation returns the same token.
        // Any status other than the two tested here, a missing one included, is reported as
        // pending; that answer is also a 200, so the client has to look for the "token" field and
        // not at the code.
        if (status == "confirmed")
            Service::sendJson(call.res, 200, {{"token", text(link, "token")}});
        else if (status == "expired")
            Service::sendJson(call.res, 410, {{"detail", "Sign-in expired"}});
        else
            Service::sendJson(call.res, 200, {{"status", "pending"}});
    });

    // QR transfers: opened by the receiver, filled by the sender, read once by the receiver.
    service.route("POST", "/api/new_qr_connect/", [](Service &s, Call &call) {
        if (!requireSecret(s, call))
            return;
        const std::optional<Json> body = objectBody(call);
        if (!body)
            return;
        const auto l = s.lock();
        const std::string qrSec = text(*body, "qr_sec");
        // An empty qr_sec gets the same 403 as a wrong secret code, which keeps an empty name from
        // becoming a transfer.
        if (!qrSecretOk(s, *body) || qrSec.empty()) {
            Service::sendJson(call.res, 403, {{"detail", "Invalid secret code"}});
            return;
        }
        // An empty object means opened but not yet filled. Opening the same qr_sec again resets it
        // and discards a key already placed there.
        s.state()["qr"][qrSec] = Json::object();
        Service::sendJson(call.res, 200, {{"ok", true}});
    });

    service.route("POST", "/api/get_qr_connect/", [](Service &s, Call &call) {
        if (!requireSecret(s, call))
            return;
        const std::optional<Json> body = objectBody(call);
        if (!body)
            return;
        const auto l = s.lock();
        Json *transfer = knownTransfer(s, call, *body);
        if (!transfer)
            return;
        // Only the presence of key_value counts. The receiver can repeat the call: 425 means the
        // transfer is open and still waiting, 404 that it is unknown or already collected.
        if (!transfer->contains("key_value")) {
            Service::sendJson(call.res, 425, {{"detail", "Too early"}});
            return;
        }
        // Copied first, because the erase below destroys the object `transfer` points to. After
        // that, a second read gets 404, so a key is handed over once.
        const Json delivered = *transfer;
        s.state()["qr"].erase(text(*body, "qr_sec"));
        Service::sendJson(call.res, 200, delivered);
    });

    service.route("POST", "/api/set_qr_connect/", [](Service &s, Call &call) {
        if (!requireSecret(s, call))
            return;
        const std::optional<Json> body = objectBody(call);
        if (!body)
            return;
        const auto l = s.lock();
        // The receiver must have opened the transfer, otherwise the sender gets 404 and nothing is
        // stored. Until it is read, a further call replaces both fields, so the last key sent is
        // the one delivered.
        Json *transfer = knownTransfer(s, call, *body);
        if (!transfer)
            return;
        *transfer = {{"key_name", text(*body, "key_name")}, {"key_value", text(*body, "key_value")}};
        Service::sendJson(call.res, 200, {{"ok", true}});
    });
}
