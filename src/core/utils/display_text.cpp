#include "core/utils/display_text.h"

#include <algorithm>

bool DisplayText::isBidiControl(char32_t c)
{
    // Unicode's Bidi_Control property: ALM, LRM, RLM, the embeddings and overrides, the isolates.
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

QString DisplayText::plain(QString text)
{
    // All of them lie in the Basic Multilingual Plane: one UTF-16 unit each.
    const auto bidi = [](QChar c) { return isBidiControl(c.unicode()); };
    if (std::none_of(text.cbegin(), text.cend(), bidi))
        return text;
    text.removeIf(bidi);
    return text;
}
