#include "platform/installer_signature.h"

#include <QByteArray>
#include <QFile>

#include <sodium.h>

bool installerNeedsDetachedSignature() { return true; }

// The signature is Ed25519 over the SHA-512 of the file (Ed25519ph), so that a large installer is
// checked as a stream rather than read into memory.
std::optional<QString> verifyInstaller(const QString &path, const QString &signaturePath, const InstallerTrust &trust)
{
    if (sodium_init() < 0)
        return QStringLiteral("the signature library could not start");
    const QByteArray key = QByteArray::fromBase64(trust.signingKey.toLatin1());
    if (key.size() != crypto_sign_PUBLICKEYBYTES)
        return QStringLiteral("no signing key is configured");
    QFile signatureFile(signaturePath);
    if (!signatureFile.open(QIODevice::ReadOnly))
        return QStringLiteral("the signature is missing");
    const QByteArray signature = signatureFile.read(crypto_sign_BYTES + 1);
    if (signature.size() != crypto_sign_BYTES)
        return QStringLiteral("the signature is malformed");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("the installer cannot be read: ") + file.errorString();
    crypto_sign_state state;
    crypto_sign_init(&state);
    QByteArray block(256 * 1024, Qt::Uninitialized);
    while (true) {
        const qint64 n = file.read(block.data(), block.size());
        if (n < 0)
            return QStringLiteral("the installer cannot be read: ") + file.errorString();
        if (n == 0)
            break;
        crypto_sign_update(&state, reinterpret_cast<const unsigned char *>(block.constData()), quint64(n));
    }
    if (crypto_sign_final_verify(&state, reinterpret_cast<unsigned char *>(const_cast<char *>(signature.constData())),
                                 reinterpret_cast<const unsigned char *>(key.constData()))
        != 0)
        return QStringLiteral("the signature does not match");
    return std::nullopt;
}
