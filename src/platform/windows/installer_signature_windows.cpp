#include "platform/installer_signature.h"

#include "platform/windows/native/code_signature.h"

#include <QDir>

#include <utility>

bool installerNeedsDetachedSignature() { return false; }

namespace {

// The check of the file at `file`, read through `handle` where one is given.
std::optional<QString> verifyFile(const std::wstring &file, HANDLE handle, const InstallerTrust &trust)
{
    win_native::SignerRequirement signer;
    signer.publisher = trust.publisher.toStdWString();
    for (const QString &pin : trust.signerSha256)
        signer.certificateSha256.push_back(pin.toStdWString());
    const std::optional<std::wstring> refusal =
        win_native::checkCodeSignature(std::filesystem::path(file), handle, signer);
    if (!refusal)
        return std::nullopt;
    return QString::fromStdWString(*refusal);
}

} // namespace

std::optional<QString> verifyInstaller(const QString &path, const QString &, const InstallerTrust &trust)
{
    return verifyFile(QDir::toNativeSeparators(path).toStdWString(), nullptr, trust);
}

SealedInstaller::SealedInstaller(SealedInstaller &&other) noexcept
    : m_program(std::exchange(other.m_program, QString()))
    , m_handle(std::exchange(other.m_handle, -1))
{
}

SealedInstaller &SealedInstaller::operator=(SealedInstaller &&other) noexcept
{
    if (this != &other) {
        if (m_handle != -1)
            CloseHandle(reinterpret_cast<HANDLE>(m_handle));
        m_program = std::exchange(other.m_program, QString());
        m_handle = std::exchange(other.m_handle, -1);
    }
    return *this;
}

SealedInstaller::~SealedInstaller()
{
    if (m_handle != -1)
        CloseHandle(reinterpret_cast<HANDLE>(m_handle));
}

// The file is opened without sharing write or delete access: while the handle lives nobody can
// change, replace, rename or remove it (nor the folders on its path), so the file checked through the
// handle is the file that starts. The installer is started while the handle is held.
std::expected<SealedInstaller, QString> sealInstaller(const QString &path, const QString &, const InstallerTrust &trust)
{
    const std::wstring file = QDir::toNativeSeparators(path).toStdWString();
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::unexpected(QStringLiteral("the installer cannot be opened (%1)").arg(GetLastError()));
    SealedInstaller sealed;
    sealed.m_handle = reinterpret_cast<qintptr>(handle);
    if (GetFileType(handle) != FILE_TYPE_DISK)
        return std::unexpected(QStringLiteral("the installer is not a regular file"));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return std::unexpected(QStringLiteral("the installer is not a regular file"));
    if (const std::optional<QString> refused = verifyFile(file, handle, trust))
        return std::unexpected(*refused);
    sealed.m_program = QString::fromStdWString(file);
    return sealed;
}
