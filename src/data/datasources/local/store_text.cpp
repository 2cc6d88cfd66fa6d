#include "data/datasources/local/store_text.h"

#include <QByteArrayView>

#include <cstring>

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

const char *skipSpace(const char *p, const char *end)
{
    while (p != end && isSpace(*p))
        ++p;
    return p;
}

// The closing quote of the string token that opens at `p`, or null when it is not closed.
const char *stringEnd(const char *p, const char *end)
{
    for (++p; p != end; ++p) {
        if (*p == '\\') {
            if (++p == end)
                return nullptr;
        } else if (*p == '"') {
            return p;
        }
    }
    return nullptr;
}

// One past the bracket that closes the array or object opening at `p`, or null. Whether the brackets
// pair up is left to the parser that reads the value.
const char *containerEnd(const char *p, const char *end)
{
    int depth = 0;
    for (; p != end; ++p) {
        switch (*p) {
        case '"':
            p = stringEnd(p, end);
            if (!p)
                return nullptr;
            break;
        case '[':
        case '{':
            ++depth;
            break;
        case ']':
        case '}':
            if (--depth == 0)
                return p + 1;
            break;
        default:
            break;
        }
    }
    return nullptr;
}

// The end of a number or literal: the next structural character or whitespace.
const char *scalarEnd(const char *p, const char *end)
{
    while (p != end && !isSpace(*p) && *p != ',' && *p != '}' && *p != ']')
        ++p;
    return p;
}

// The four hex digits at `p` as a number, or -1.
int hex4(const char *p)
{
    int value = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = p[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

bool isHighSurrogate(int unit) { return unit >= 0xD800 && unit < 0xDC00; }

bool isLowSurrogate(int unit) { return unit >= 0xDC00 && unit < 0xE000; }

// The UTF-8 size of the string body [begin, end) once unescaped, or -1 for a cut or malformed \u.
// A surrogate pair counts four bytes at its first half; text that is wrong in other ways is caught
// when it is unescaped.
qsizetype unescapedSize(const char *begin, const char *end)
{
    qsizetype size = 0;
    for (const char *p = begin; p != end; ++p) {
        if (*p != '\\') {
            ++size;
            continue;
        }
        if (++p == end)
            return -1;
        if (*p != 'u') {
            ++size;
            continue;
        }
        if (end - p < 5)
            return -1;
        const int unit = hex4(p + 1);
        if (unit < 0)
            return -1;
        p += 4;
        size += unit < 0x80 ? 1 : unit < 0x800 ? 2 : isHighSurrogate(unit) ? 4 : isLowSurrogate(unit) ? 0 : 3;
    }
    return size;
}

// Unescapes the string body [begin, end) into exactly `size` bytes at `out`. False wherever the JSON
// parser refuses a string: a raw control character, an unknown escape, a surrogate without its other
// half, or bytes that are not UTF-8.
bool unescape(const char *begin, const char *end, char *out, qsizetype size)
{
    char *o = out;
    char *const outEnd = out + size;
    const auto put = [&](char32_t c) {
        const int bytes = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (outEnd - o < bytes)
            return false;
        if (bytes == 1) {
            *o++ = char(c);
        } else {
            static constexpr unsigned char lead[] = {0, 0, 0xC0, 0xE0, 0xF0};
            for (int i = bytes - 1; i > 0; --i) {
                o[i] = char(0x80 | (c & 0x3F));
                c >>= 6;
            }
            o[0] = char(lead[bytes] | c);
            o += bytes;
        }
        return true;
    };
    for (const char *p = begin; p != end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x20)
            return false;
        if (c != '\\') {
            if (o == outEnd)
                return false;
            *o++ = char(c);
            continue;
        }
        ++p; // unescapedSize() saw that the escape is complete
        char32_t code;
        switch (*p) {
        case '"':
            code = '"';
            break;
        case '\\':
            code = '\\';
            break;
        case '/':
            code = '/';
            break;
        case 'b':
            code = '\b';
            break;
        case 'f':
            code = '\f';
            break;
        case 'n':
            code = '\n';
            break;
        case 'r':
            code = '\r';
            break;
        case 't':
            code = '\t';
            break;
        case 'u': {
            const int unit = hex4(p + 1);
            p += 4;
            if (isLowSurrogate(unit))
                return false;
            if (isHighSurrogate(unit)) {
                if (end - p < 7 || p[1] != '\\' || p[2] != 'u')
                    return false;
                const int low = hex4(p + 3);
                if (!isLowSurrogate(low))
                    return false;
                code = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(low) - 0xDC00);
                p += 6;
            } else {
                code = char32_t(unit);
            }
            break;
        }
        default:
            return false;
        }
        if (!put(code))
            return false;
    }
    // Escapes always give whole characters, so the bytes are UTF-8 exactly when the raw ones were.
    return o == outEnd && QByteArrayView(out, size).isValidUtf8();
}

// The string body [begin, end) unescaped into a std::string or a QByteArray.
template <typename Bytes> std::optional<Bytes> unescaped(const char *begin, const char *end)
{
    const qsizetype size = unescapedSize(begin, end);
    if (size < 0)
        return std::nullopt;
    Bytes bytes(size, '\0');
    if (!unescape(begin, end, bytes.data(), size))
        return std::nullopt;
    return bytes;
}

// Where the parser stops reading: a NUL byte outside a string ends its input (a file whose tail
// a crash left zero-filled still reads).
const char *inputEnd(const char *begin, const char *end)
{
    if (!std::memchr(begin, '\0', std::size_t(end - begin)))
        return end;
    for (const char *p = begin; p != end; ++p) {
        if (*p == '\0')
            return p;
        if (*p == '"') {
            p = stringEnd(p, end);
            if (!p)
                return end;
        }
    }
    return end;
}

} // namespace

std::optional<StoreText> StoreText::parse(const char *begin, const char *end, qsizetype longTextSize)
{
    if (json::nestsDeeperThan(begin, end, json::maxDepth))
        return std::nullopt;
    end = inputEnd(begin, end);
    const char *p = begin;
    if (end - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0)
        p += 3;
    p = skipSpace(p, end);
    if (p == end || *p != '{')
        return std::nullopt;
    StoreText text;
    p = skipSpace(p + 1, end);
    bool closed = p != end && *p == '}';
    if (closed)
        ++p;
    while (!closed) {
        if (p == end || *p != '"')
            return std::nullopt;
        const char *keyEnd = stringEnd(p, end);
        if (!keyEnd)
            return std::nullopt;
        std::optional<std::string> key = unescaped<std::string>(p + 1, keyEnd);
        if (!key)
            return std::nullopt;
        p = skipSpace(keyEnd + 1, end);
        if (p == end || *p != ':')
            return std::nullopt;
        p = skipSpace(p + 1, end);
        if (p == end)
            return std::nullopt;

        // A later member of the same name replaces the earlier one in its place, as in the parser.
        if (*p == '"') {
            const char *valueEnd = stringEnd(p, end);
            if (!valueEnd)
                return std::nullopt;
            if (valueEnd - (p + 1) >= longTextSize) {
                std::optional<QByteArray> value = unescaped<QByteArray>(p + 1, valueEnd);
                if (!value)
                    return std::nullopt;
                text.document[*key] = nullptr;
                text.texts[*key] = std::move(*value);
            } else {
                std::optional<std::string> value = unescaped<std::string>(p + 1, valueEnd);
                if (!value)
                    return std::nullopt;
                text.document[*key] = std::move(*value);
                text.texts.erase(*key);
            }
            p = valueEnd + 1;
        } else {
            // The parser would take a byte-order mark at the start of a slice; mid-text it is an error.
            if (!std::strchr("{[-0123456789tfn", *p))
                return std::nullopt;
            const char *valueEnd = *p == '{' || *p == '[' ? containerEnd(p, end) : scalarEnd(p, end);
            if (!valueEnd)
                return std::nullopt;
            Json value = Json::parse(p, valueEnd, nullptr, /*allow_exceptions=*/false);
            if (value.is_discarded())
                return std::nullopt;
            text.document[*key] = std::move(value);
            text.texts.erase(*key);
            p = valueEnd;
        }

        p = skipSpace(p, end);
        if (p == end)
            return std::nullopt;
        if (*p == '}') {
            closed = true;
            ++p;
        } else if (*p == ',') {
            p = skipSpace(p + 1, end);
        } else {
            return std::nullopt;
        }
    }
    if (skipSpace(p, end) != end)
        return std::nullopt;
    return text;
}
