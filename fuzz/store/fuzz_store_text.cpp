// Any bytes as the store file: the member-by-member reader accepts exactly what the JSON parser
// accepts as an object and reads the same members, whichever texts it takes as long ones.

#include "core/utils/json.h"
#include "data/datasources/local/store_text.h"
#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const char *begin = reinterpret_cast<const char *>(data);
    const char *end = begin + size;
    std::optional<Json> expected;
    if (!json::nestsDeeperThan(begin, end, json::maxDepth)) {
        Json whole = Json::parse(begin, end, nullptr, /*allow_exceptions=*/false);
        if (!whole.is_discarded() && whole.is_object())
            expected = std::move(whole);
    }
    for (const qsizetype longText : {qsizetype(0), qsizetype(8), StoreText::longText}) {
        std::optional<StoreText> read = StoreText::parse(begin, end, longText);
        FUZZ_CHECK(read.has_value() == expected.has_value());
        if (!read)
            continue;
        for (auto &[key, bytes] : read->texts) {
            FUZZ_CHECK(read->document.contains(key) && read->document[key].is_null());
            FUZZ_CHECK(bytes.size() >= 0);
            read->document[key] = bytes.toStdString();
        }
        FUZZ_CHECK(read->document == *expected);
        FUZZ_CHECK(read->document.dump() == expected->dump()); // the same members in the same order
    }
    return 0;
}
