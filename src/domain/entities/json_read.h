#pragma once

// Strict readers for the stored JSON form of the domain records: a missing required member or a
// member of the wrong type throws JsonReadError naming the member. The records' fromJson() catch it
// and hand back a Failure, so nothing outside the entities sees the exception.

#include "core/utils/json.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

namespace json_read {

class JsonReadError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] inline void fail(const char *key, const char *what)
{
    throw JsonReadError(std::string(key) + ": " + what);
}

inline const Json &requireObject(const Json &j, const char *what)
{
    if (!j.is_object())
        throw JsonReadError(std::string(what) + ": expected an object");
    return j;
}

// The member, or nullptr when it is absent or JSON null.
inline const Json *member(const Json &obj, const char *key)
{
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return nullptr;
    return &*it;
}

inline QString toQString(const Json &v, const char *key)
{
    if (!v.is_string())
        fail(key, "expected a string");
    const auto &s = v.get_ref<const std::string &>();
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

inline QString requiredString(const Json &obj, const char *key)
{
    const Json *v = member(obj, key);
    if (!v)
        fail(key, "missing");
    return toQString(*v, key);
}

inline std::optional<QString> optionalString(const Json &obj, const char *key)
{
    const Json *v = member(obj, key);
    if (!v)
        return std::nullopt;
    return toQString(*v, key);
}

inline QString stringOr(const Json &obj, const char *key, const QString &fallback)
{
    const Json *v = member(obj, key);
    return v ? toQString(*v, key) : fallback;
}

// A JSON number taken as an integer (a fraction is dropped); it must fit an int.
inline int toInt(const Json &v, const char *key)
{
    if (v.is_number_integer()) {
        if (v.is_number_unsigned()) {
            const auto u = v.get<std::uint64_t>();
            if (u > std::uint64_t(std::numeric_limits<int>::max()))
                fail(key, "integer out of range");
            return int(u);
        }
        const auto i = v.get<std::int64_t>();
        if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max())
            fail(key, "integer out of range");
        return int(i);
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (!std::isfinite(d) || d < double(std::numeric_limits<int>::min())
            || d > double(std::numeric_limits<int>::max()))
            fail(key, "integer out of range");
        return int(d);
    }
    fail(key, "expected a number");
}

inline int requiredInt(const Json &obj, const char *key)
{
    const Json *v = member(obj, key);
    if (!v)
        fail(key, "missing");
    return toInt(*v, key);
}

inline std::optional<int> optionalInt(const Json &obj, const char *key)
{
    const Json *v = member(obj, key);
    if (!v)
        return std::nullopt;
    return toInt(*v, key);
}

inline std::optional<QStringList> optionalStringList(const Json &obj, const char *key)
{
    const Json *v = member(obj, key);
    if (!v)
        return std::nullopt;
    if (!v->is_array())
        fail(key, "expected an array");
    QStringList out;
    out.reserve(qsizetype(v->size()));
    for (const Json &item : *v)
        out.push_back(toQString(item, key));
    return out;
}

inline std::optional<QDateTime> optionalDateTime(const Json &obj, const char *key)
{
    const Json *v = member(obj, key);
    if (!v)
        return std::nullopt;
    const QString text = toQString(*v, key);
    QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(text, Qt::ISODate);
    if (!dt.isValid())
        fail(key, "invalid date-time");
    return dt;
}

// Runs a nested reader and prefixes its error with the member's name.
template <class F> auto nested(const char *key, F &&read) -> decltype(read())
{
    try {
        return read();
    } catch (const JsonReadError &e) {
        throw JsonReadError(std::string(key) + "." + e.what());
    }
}

} // namespace json_read
