#include "platform/secret_box.h"

#include <QByteArray>

#include <windows.h>

#include <dpapi.h>

// The user's data protection: only the same user on the same machine can open the value.

SecretBox::SecretBox(QString keyFile)
    : m_keyFile(std::move(keyFile))
{
}

QString SecretBox::prefix() { return QStringLiteral("dpapi1:"); }

std::optional<QString> SecretBox::protect(const QString &clear) const
{
    QByteArray message = clear.toUtf8();
    DATA_BLOB in{DWORD(message.size()), reinterpret_cast<BYTE *>(message.data())};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    const QByteArray sealed(reinterpret_cast<const char *>(out.pbData), qsizetype(out.cbData));
    LocalFree(out.pbData);
    return prefix() + QString::fromLatin1(sealed.toBase64());
}

std::optional<QString> SecretBox::unprotect(const QString &stored) const
{
    if (!isProtected(stored))
        return std::nullopt;
    QByteArray sealed = QByteArray::fromBase64(stored.mid(prefix().size()).toLatin1());
    DATA_BLOB in{DWORD(sealed.size()), reinterpret_cast<BYTE *>(sealed.data())};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    const QString clear = QString::fromUtf8(reinterpret_cast<const char *>(out.pbData), qsizetype(out.cbData));
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return clear;
}
