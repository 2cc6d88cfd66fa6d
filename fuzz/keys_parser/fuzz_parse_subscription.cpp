// Any subscription body, as text: no crash, no sanitizer report; the same servers as the parser this
// one replaced (tests/reference) gives; the servers carry increasing tags, each is what parseUrl makes
// of its own line, and the xray configuration of the result is the very text the document tree it
// replaced gives, with an outbound for each server.

#include "core/utils/vless_parser.h"
#include "core/utils/xray_config_builder.h"
#include "fuzz_check.h"
#include "reference_vless_parser.h"
#include "reference_xray_config_builder.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString body = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<VlessStatic> servers = VlessParser::parseSubscription(body);
    FUZZ_CHECK(servers == reference::parseSubscription(body));
    if (servers.isEmpty())
        return 0;
    int lastIndex = -1;
    for (const VlessStatic &s : servers) {
        const int index = s.tag.mid(10).toInt();
        FUZZ_CHECK(s.tag.startsWith(QStringLiteral("vless-out-")) && index > lastIndex);
        lastIndex = index;
        // Each server is exactly what parseUrl makes of its own line.
        const auto again = VlessParser::parseUrl(s.staticLink, index);
        FUZZ_CHECK(again.has_value() && *again == s);
    }
    VpnKey key;
    key.id = QStringLiteral("fuzz");
    key.vlessStatics = servers;
    const QString probe = QStringLiteral("http://p/generate_204");
    // The old builder's tree, dumped, is the expected text: equal text is valid JSON without a parse
    // of our own, and the tree shows an outbound for each server.
    std::size_t outbounds = 0;
    const QString expected = reference::buildXrayConfigCounted(13000, 13001, key, probe, outbounds);
    FUZZ_CHECK(outbounds == std::size_t(servers.size()) + 1);
    FUZZ_CHECK(XrayConfigBuilder::build(13000, 13001, key, probe) == expected);
    return 0;
}
