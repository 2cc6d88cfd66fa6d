// Any bytes as a stored key: no crash, no sanitizer report; a key that reads writes back to a form
// that reads as an equal key with the same hash.

#include "core/utils/json.h"
#include "domain/entities/vpn_key.h"
#include "fuzz_check.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto parsed = json::parse(QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!parsed)
        return 0;
    const auto key = VpnKey::fromJson(*parsed);
    if (!key) {
        FUZZ_CHECK(!key.error().message().isEmpty());
        return 0;
    }
    const Json written = key->toJson();
    const auto back = VpnKey::fromJson(*json::parse(json::dumpBytes(written)));
    FUZZ_CHECK(back.has_value());
    FUZZ_CHECK(*back == *key);
    FUZZ_CHECK(qHash(*back) == qHash(*key));
    FUZZ_CHECK(back->toJson() == written);
    (void)key->bestLocation();
    (void)key->toString();
    return 0;
}
