#include "platform/secret_box.h"

#include "platform/windows/native/data_protection.h"

#include <QByteArray>

// The user's data protection: only the same user on the same machine can open the value.

SecretBox::SecretBox(QString keyFile)
    : m_keyFile(std::move(keyFile))
{
}

QString SecretBox::prefix() { return QStringLiteral("dpapi1:"); }

std::optional<QString> SecretBox::protect(const QString &clear) const
{
    // The UTF-8 copy is wiped by the protection, whatever its outcome.
    QByteArray message = clear.toUtf8();
    const auto sealed = win_native::protectForUser(
        std::span(reinterpret_cast<unsigned char *>(message.data()), std::size_t(message.size())));
    if (!sealed)
        return std::nullopt;
    const QByteArray bytes(reinterpret_cast<const char *>(sealed->data()), qsizetype(sealed->size()));
    return prefix() + QString::fromLatin1(bytes.toBase64());
}

std::optional<QString> SecretBox::unprotect(const QString &stored) const
{
    if (!isProtected(stored))
        return std::nullopt;
    const QByteArray sealed = QByteArray::fromBase64(stored.mid(prefix().size()).toLatin1());
    const auto clear = win_native::unprotectForUser(
        std::span(reinterpret_cast<const unsigned char *>(sealed.constData()), std::size_t(sealed.size())));
    if (!clear)
        return std::nullopt;
    return QString::fromUtf8(reinterpret_cast<const char *>(clear->data()), qsizetype(clear->size()));
}
