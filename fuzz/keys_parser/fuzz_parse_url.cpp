// Any text given to parseUrl: no crash, no sanitizer report, the same server as the parser this one
// replaced (tests/reference) gives, and a server that comes out is consistent with the link and
// survives its stored JSON form. The bytes are read as UTF-8 and, for text no UTF-8 decoder makes
// (lone surrogates), once more as UTF-16.

#include "core/utils/vless_parser.h"
#include "fuzz_check.h"
#include "reference_vless_parser.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const int tag = int(size % 7);
    QString utf16(qsizetype(size / 2), Qt::Uninitialized);
    std::memcpy(utf16.data(), data, std::size_t(utf16.size()) * sizeof(QChar));
    FUZZ_CHECK(VlessParser::parseUrl(utf16, tag) == reference::parseUrl(utf16, tag));

    const QString link = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto server = VlessParser::parseUrl(link, tag);
    FUZZ_CHECK(server == reference::parseUrl(link, tag));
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
