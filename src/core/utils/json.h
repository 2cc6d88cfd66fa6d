#pragma once

// One place for the JSON conventions of the program: nlohmann's ordered_json (key order is part of
// every document we write) plus conversions for the Qt types that records carry.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

using Json = nlohmann::ordered_json;

namespace nlohmann {

template <> struct adl_serializer<QString> {
    static void to_json(ordered_json &j, const QString &s) { j = s.toStdString(); }
    static void to_json(json &j, const QString &s) { j = s.toStdString(); }
    template <class J> static void from_json(const J &j, QString &s)
    {
        s = QString::fromStdString(j.template get<std::string>());
    }
};

template <> struct adl_serializer<QStringList> {
    template <class J> static void to_json(J &j, const QStringList &list)
    {
        j = J::array();
        for (const QString &s : list)
            j.push_back(s.toStdString());
    }
    template <class J> static void from_json(const J &j, QStringList &list)
    {
        list.clear();
        for (const auto &item : j)
            list.push_back(QString::fromStdString(item.template get<std::string>()));
    }
};

// Local date-times travel as ISO-8601 without a zone designator, with milliseconds when present.
template <> struct adl_serializer<QDateTime> {
    template <class J> static void to_json(J &j, const QDateTime &dt)
    {
        j = dt.toLocalTime().toString(Qt::ISODateWithMs).toStdString();
    }
    template <class J> static void from_json(const J &j, QDateTime &dt)
    {
        const QString text = QString::fromStdString(j.template get<std::string>());
        dt = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (!dt.isValid())
            dt = QDateTime::fromString(text, Qt::ISODate);
        if (!dt.isValid())
            throw std::invalid_argument("invalid date-time: " + text.toStdString());
    }
};

template <class T> struct adl_serializer<std::optional<T>> {
    template <class J> static void to_json(J &j, const std::optional<T> &v)
    {
        if (v)
            j = *v;
        else
            j = nullptr;
    }
    template <class J> static void from_json(const J &j, std::optional<T> &v)
    {
        if (j.is_null())
            v.reset();
        else
            v = j.template get<T>();
    }
};

} // namespace nlohmann

namespace json {

// Deepest nesting of arrays and objects we accept. Our own documents stay below ten levels; copying,
// comparing and writing a value recurse once per level, so text from the network or the disk that
// nests deeper is refused before it becomes a value.
inline constexpr int maxDepth = 64;

// Walks the arrays and objects of `bytes`, brackets inside strings left out: `opened(bracket, depth)`
// is called for each "[" or "{" with the number of containers open around it. False, and the walk
// stops, where they nest deeper than `limit`. One pass, no allocation; meant to run before the parser
// on text from outside.
template <typename Opened> inline bool walkNesting(const char *begin, const char *end, int limit, Opened &&opened)
{
    int depth = 0;
    bool inString = false;
    for (const char *p = begin; p != end; ++p) {
        const char c = *p;
        if (inString) {
            if (c == '\\') {
                if (++p == end)
                    break;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (depth == limit)
                return false;
            opened(c, depth++);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth; // a closer with nothing open is the parser's to refuse
        }
    }
    return true;
}

// True when the arrays and objects of `bytes` nest deeper than `limit`.
inline bool nestsDeeperThan(const char *begin, const char *end, int limit)
{
    return !walkNesting(begin, end, limit, [](char, int) {});
}

// Parses text without throwing; a parse error, or nesting deeper than maxDepth, gives nullopt.
inline std::optional<Json> parse(const QByteArray &bytes)
{
    if (nestsDeeperThan(bytes.constBegin(), bytes.constEnd(), maxDepth))
        return std::nullopt;
    Json j = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded())
        return std::nullopt;
    return j;
}

inline std::optional<Json> parse(const QString &text) { return parse(text.toUtf8()); }

// Compact JSON text, UTF-8 kept as is.
inline QString dump(const Json &j) { return QString::fromStdString(j.dump()); }
inline QByteArray dumpBytes(const Json &j)
{
    const std::string s = j.dump();
    return QByteArray(s.data(), qsizetype(s.size()));
}

} // namespace json
