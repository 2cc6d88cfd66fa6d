#include "platform/installer_signature.h"

#include <windows.h>

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <QDir>

#include <utility>
#include <vector>

bool installerNeedsDetachedSignature() { return false; }

namespace {

// The subject name of the certificate that signed the file, or nothing.
std::optional<QString> signerName(const std::wstring &path)
{
    HCERTSTORE store = nullptr;
    HCRYPTMSG message = nullptr;
    if (!CryptQueryObject(CERT_QUERY_OBJECT_FILE, path.c_str(), CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                          CERT_QUERY_FORMAT_FLAG_BINARY, 0, nullptr, nullptr, nullptr, &store, &message, nullptr))
        return std::nullopt;
    std::optional<QString> name;
    DWORD size = 0;
    if (CryptMsgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, nullptr, &size)) {
        std::vector<BYTE> buffer(size);
        auto *info = reinterpret_cast<CMSG_SIGNER_INFO *>(buffer.data());
        if (CryptMsgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, info, &size)) {
            CERT_INFO certInfo{};
            certInfo.Issuer = info->Issuer;
            certInfo.SerialNumber = info->SerialNumber;
            PCCERT_CONTEXT cert = CertFindCertificateInStore(store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0,
                                                             CERT_FIND_SUBJECT_CERT, &certInfo, nullptr);
            if (cert) {
                wchar_t text[512];
                if (CertGetNameStringW(cert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, text, 512) > 1)
                    name = QString::fromWCharArray(text);
                CertFreeCertificateContext(cert);
            }
        }
    }
    CryptMsgClose(message);
    CertCloseStore(store, 0);
    return name;
}

// The check of the file at `file`, read through `handle` where one is given.
std::optional<QString> verifyFile(const std::wstring &file, HANDLE handle, const InstallerTrust &trust)
{
    WINTRUST_FILE_INFO fileInfo{};
    fileInfo.cbStruct = sizeof fileInfo;
    fileInfo.pcwszFilePath = file.c_str();
    fileInfo.hFile = handle;
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &fileInfo;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG status = WinVerifyTrust(nullptr, &action, &data);
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(nullptr, &action, &data);
    if (status != ERROR_SUCCESS)
        return QStringLiteral("the code signature is not valid (0x%1)").arg(quint32(status), 8, 16, QLatin1Char('0'));
    const std::optional<QString> signer = signerName(file);
    if (!signer || signer->compare(trust.publisher, Qt::CaseInsensitive) != 0)
        return QStringLiteral("the installer is not signed by ") + trust.publisher;
    return std::nullopt;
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
