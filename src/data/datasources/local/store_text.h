#pragma once

#include "core/utils/json.h"

#include <QByteArray>

#include <optional>
#include <string>
#include <unordered_map>

// The store file's text, read member by member. It accepts exactly what the JSON parser accepts for
// an object (a leading byte-order mark, any whitespace, a later member replacing an earlier one of
// the same name), but a long text value is unescaped straight into a buffer of its own: the key list
// runs to megabytes, and the parser would grow a token buffer for it and then copy that.
struct StoreText {
    // Every member in file order; a long text keeps its place here as null.
    Json document = Json::object();
    // The long text values, as UTF-8.
    std::unordered_map<std::string, QByteArray> texts;

    // Texts of at least this many bytes (as written, escapes included) are long.
    static constexpr qsizetype longText = 4096;

    // None for text that is not a JSON object or nests deeper than json::maxDepth.
    static std::optional<StoreText> parse(const char *begin, const char *end, qsizetype longTextSize = longText);
};
