/*
 * Loads and stores a key with its list of servers, and picks the server to use when the choice is
 * automatic. Servers can be read in place by the one-argument fromJson(), or one at a time through
 * serverFromJson() and then handed to the two-argument overload as a finished list. Both routes
 * share readServer() and serverPath(), so a bad server is reported with the same position either
 * way. Inside, errors are exceptions; the public functions turn them into failed Results.
 */
#include "domain/entities/vpn_key.h"

#include "domain/entities/json_read.h"
#include "domain/entities/record_support.h"

#include <ostream>

using namespace json_read;
using record_support::hashOptional;
using record_support::Printer;

namespace {

// Position of a server in error messages, counted from 0: index 2 gives "vlessStatics[2]".
std::string serverPath(std::size_t index) { return "vlessStatics[" + std::to_string(index) + "]"; }

// Turns the failed Result of VlessStatic::fromJson() back into an exception, so that it ends the
// read of the whole key, and puts the place in front: "vlessStatics[2]." followed by the server's
// own message.
VlessStatic readServer(const Json &j, const std::string &where)
{
    auto s = VlessStatic::fromJson(j);
    if (!s)
        throw JsonReadError(where + "." + s.error().message().toStdString());
    return *s;
}

std::optional<VlessStatic> optionalServer(const Json &obj, const char *key)
{
    const Json *v = member(obj, key);
    if (!v)
        return std::nullopt;
    return readServer(*v, key);
}

// `servers`, when given, stands for the elements of an array "vlessStatics" that were read already.
VpnKey readKey(const Json &j, Result<QList<VlessStatic>> *servers = nullptr)
{
    VpnKey k;
    k.id = requiredString(j, "id");
    k.title = requiredString(j, "title");
    k.subscriptionLink = optionalString(j, "subscriptionLink");
    // A key without this member is accepted and keeps an empty list; servers read beforehand are
    // then ignored.
    if (const Json *list = member(j, "vlessStatics")) {
        if (!list->is_array())
            fail("vlessStatics", "expected an array");
        // The array itself is checked above even when its elements were read elsewhere. A failure
        // among them fails the key, with its message passed on unchanged since serverFromJson()
        // has already put the position in it.
        if (servers) {
            if (!*servers)
                throw JsonReadError(servers->error().message().toStdString());
            // Empties the Result pointed to. That is fine because fromJson() passes the address of
            // its own by-value parameter, which nobody reads afterwards.
            k.vlessStatics = std::move(**servers);
        } else {
            k.vlessStatics.reserve(qsizetype(list->size()));
            std::size_t i = 0;
            for (const Json &item : *list)
                k.vlessStatics.push_back(readServer(item, serverPath(i++)));
        }
    }
    k.overrideSni = stringOr(j, "overrideSni", QString());
    k.autoVlessStatic = optionalServer(j, "autoVlessStatic");
    k.currentVlessStatic = optionalServer(j, "currentVlessStatic");
    k.addedAt = optionalDateTime(j, "addedAt");
    k.updatedAt = optionalDateTime(j, "updatedAt");
    return k;
}

Json optionalServerJson(const std::optional<VlessStatic> &s) { return s ? s->toJson() : Json(nullptr); }

} // namespace

VpnKey VpnKey::copyWith(const Changes &c) const
{
    VpnKey k = *this;
    auto set = [](auto &field, const auto &change) {
        if (change)
            field = *change;
    };
    set(k.id, c.id);
    set(k.title, c.title);
    set(k.subscriptionLink, c.subscriptionLink);
    set(k.vlessStatics, c.vlessStatics);
    set(k.overrideSni, c.overrideSni);
    set(k.autoVlessStatic, c.autoVlessStatic);
    set(k.currentVlessStatic, c.currentVlessStatic);
    set(k.addedAt, c.addedAt);
    set(k.updatedAt, c.updatedAt);
    return k;
}

Result<VpnKey> VpnKey::fromJson(const Json &j)
{
    try {
        return readKey(requireObject(j, "VpnKey"));
    } catch (const std::exception &e) {
        return std::unexpected(Failure::keyValidation(QString::fromUtf8(e.what())));
    }
}

// `servers` must hold the elements of this same object's "vlessStatics" in their order; nothing
// here compares the two, not even their lengths.
Result<VpnKey> VpnKey::fromJson(const Json &j, Result<QList<VlessStatic>> servers)
{
    try {
        return readKey(requireObject(j, "VpnKey"), &servers);
    } catch (const std::exception &e) {
        return std::unexpected(Failure::keyValidation(QString::fromUtf8(e.what())));
    }
}

// `index` serves only the error message; `j` is the element itself, not the array.
Result<VlessStatic> VpnKey::serverFromJson(const Json &j, std::size_t index)
{
    try {
        return readServer(j, serverPath(index));
    } catch (const std::exception &e) {
        return std::unexpected(Failure::keyValidation(QString::fromUtf8(e.what())));
    }
}

Json VpnKey::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    j["title"] = title;
    j["subscriptionLink"] = subscriptionLink;
    Json list = Json::array();
    for (const VlessStatic &s : vlessStatics)
        list.push_back(s.toJson());
    j["vlessStatics"] = std::move(list);
    j["overrideSni"] = overrideSni;
    j["autoVlessStatic"] = optionalServerJson(autoVlessStatic);
    j["currentVlessStatic"] = optionalServerJson(currentVlessStatic);
    j["addedAt"] = addedAt;
    j["updatedAt"] = updatedAt;
    return j;
}

QString VpnKey::toString() const
{
    return Printer(QLatin1String("VpnKey"))
        .field(QLatin1String("id"), id)
        .field(QLatin1String("title"), title)
        .field(QLatin1String("subscriptionLink"), subscriptionLink)
        .field(QLatin1String("vlessStatics"), vlessStatics)
        .field(QLatin1String("overrideSni"), overrideSni)
        .field(QLatin1String("autoVlessStatic"), autoVlessStatic)
        .field(QLatin1String("currentVlessStatic"), currentVlessStatic)
        .field(QLatin1String("addedAt"), addedAt)
        .field(QLatin1String("updatedAt"), updatedAt)
        .done();
}

// Chooses the server with the lowest measured delay among those allowed for automatic choice. It
// returns a copy, and nullopt only for a key without servers.
std::optional<VlessStatic> VpnKey::bestLocation() const
{
    if (vlessStatics.isEmpty())
        return std::nullopt;

    // Pointers into vlessStatics avoid copying whole servers; they stay valid because this const
    // method does not change the list.
    QList<const VlessStatic *> candidates;
    candidates.reserve(vlessStatics.size());
    for (const VlessStatic &s : vlessStatics) {
        if (!s.isExcludedFromAutoLocation() && !s.isWhitelistBypass())
            candidates.push_back(&s);
    }
    // Every server is excluded or a whitelist one, so all of them compete rather than leaving the
    // key without a choice. From here on candidates is not empty.
    if (candidates.isEmpty()) {
        for (const VlessStatic &s : vlessStatics)
            candidates.push_back(&s);
    }

    // The first strictly smaller delay wins, so equal delays keep list order.
    const VlessStatic *best = nullptr;
    // Delays of 80, unmeasured, 40 and 40 select the third server. A delay at or above
    // kUnreachablePing counts as unmeasured and cannot win.
    for (const VlessStatic *s : candidates) {
        if (s->hasMeasuredPing() && (!best || *s->ping < *best->ping))
            best = s;
    }
    // With no measured delay at all, the first candidate in list order is taken; front() is valid
    // because of the fallback above.
    return best ? *best : *candidates.front();
}

size_t qHash(const VpnKey &k, size_t seed) noexcept
{
    seed = qHashMulti(seed, k.id, k.title);
    seed = hashOptional(k.subscriptionLink, seed);
    // The running seed makes the result depend on server order, as list equality does. The size is
    // mixed in after the loop, since an empty list leaves the seed untouched.
    for (const VlessStatic &s : k.vlessStatics)
        seed = qHash(s, seed);
    seed = qHashMulti(seed, k.vlessStatics.size(), k.overrideSni);
    seed = hashOptional(k.autoVlessStatic, seed);
    seed = hashOptional(k.currentVlessStatic, seed);
    seed = hashOptional(k.addedAt, seed);
    return hashOptional(k.updatedAt, seed);
}

std::ostream &operator<<(std::ostream &os, const VpnKey &k) { return os << k.toString().toStdString(); }
