/*
 * Reads a version description from JSON on an all-or-nothing basis: values are collected in a
 * local record, and the first missing or mistyped one discards it. The lookup helper joins the
 * presence and type tests, so the parser only has to test for a null pointer.
 */
#include "domain/entities/app_version.h"

namespace {

// The result points into `map` and is valid only while that object lives unchanged.
template <class Check> const Json *field(const Json &map, const char *key, Check check)
{
    const auto it = map.find(key);
    return it != map.end() && check(*it) ? &*it : nullptr;
}

bool isText(const Json &j) { return j.is_string(); }
bool isFlag(const Json &j) { return j.is_boolean(); }

} // namespace

std::optional<AppVersion> AppVersion::fromJson(const Json &map)
{
    if (!map.is_object())
        return std::nullopt;
    AppVersion v;
    const Json *version = field(map, "version", isText);
    const Json *os = field(map, "os", isText);
    const Json *urls = field(map, "download_urls", [](const Json &j) { return j.is_array(); });
    if (!version || !os || !urls)
        return std::nullopt;
    v.version = QString::fromStdString(version->get<std::string>());
    v.os = QString::fromStdString(os->get<std::string>());
    for (const Json &url : *urls) {
        if (!url.is_string())
            return std::nullopt;
        v.downloadUrls.append(QString::fromStdString(url.get<std::string>()));
    }
    // Pairing each key with a member pointer lets one loop apply the same strict test to all six
    // flags. A number is no substitute for a boolean: "is_beta": 1 rejects the whole description.
    const std::pair<const char *, bool AppVersion::*> flags[] = {
        {"is_stable", &AppVersion::isStable},       {"has_beta", &AppVersion::hasBeta},
        {"is_beta", &AppVersion::isBeta},           {"is_forbidden", &AppVersion::isForbidden},
        {"is_undesired", &AppVersion::isUndesired}, {"is_deprecated", &AppVersion::isDeprecated},
    };
    for (const auto &[key, member] : flags) {
        const Json *flag = field(map, key, isFlag);
        if (!flag)
            return std::nullopt;
        v.*member = flag->get<bool>();
    }
    // Text or null; an absent key reads as null.
    const auto message = map.find("user_message");
    if (message != map.end() && !(message->is_null() || message->is_string()))
        return std::nullopt;
    if (message != map.end() && message->is_string())
        v.userMessage = QString::fromStdString(message->get<std::string>());
    return v;
}
