#include "platform/installer_signature.h"

#include "platform/windows/native/code_signature.h"

bool installerNeedsDetachedSignature() { return false; }

std::optional<QString> verifyInstaller(const QString &path, const QString &, const InstallerTrust &trust)
{
    win_native::SignerRequirement signer;
    signer.publisher = trust.publisher.toStdWString();
    for (const QString &pin : trust.signerSha256)
        signer.certificateSha256.push_back(pin.toStdWString());
    const std::optional<std::wstring> refusal =
        win_native::checkCodeSignature(std::filesystem::path(path.toStdWString()), nullptr, signer);
    if (!refusal)
        return std::nullopt;
    return QString::fromStdWString(*refusal);
}
