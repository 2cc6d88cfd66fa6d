// Any text given to parseUrl: no crash, no sanitizer report, and a server that comes out is
// consistent with the link and survives its stored JSON form.

#include "core/utils/vless_parser.h"
#include "fuzz_check.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QString link = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const int tag = int(size % 7);
    const auto server = VlessParser::parseUrl(link, tag);
    if (!server)
        return 0;
    FUZZ_CHECK(link.contains(server->staticLink) && !server->staticLink.back().isSpace());
    FUZZ_CHECK(server->staticLink.startsWith(QStringLiteral("vless://")));
    FUZZ_CHECK(server->tag == QStringLiteral("vless-out-") + QString::number(tag));
    FUZZ_CHECK(server->port >= 1 && server->port <= 65535);
    FUZZ_CHECK(!server->uuid.isEmpty() && !server->address.isEmpty() && !server->title.isEmpty());
    FUZZ_CHECK(server->security == QStringLiteral("tls") || server->security == QStringLiteral("reality"));
    FUZZ_CHECK(!server->alpn || !server->alpn->isEmpty());
    const auto back = VlessStatic::fromJson(server->toJson());
    FUZZ_CHECK(back.has_value() && *back == *server && qHash(*back) == qHash(*server));
    (void)server->displayTitle();
    (void)server->flagAsset();
    return 0;
}
