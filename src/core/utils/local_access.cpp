#include "core/utils/local_access.h"

#include <QByteArray>
#include <QRandomGenerator>

namespace {

// 128 bits as hex: plain characters for a JSON file, a SOCKS field (at most 255 bytes) and a header.
QString randomHex()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
}

} // namespace

LocalAccess LocalAccess::generate()
{
    return {QStringLiteral("kelvo-") + randomHex().left(8), randomHex(), randomHex(), QString()};
}
