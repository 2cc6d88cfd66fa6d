/*
 * Accepts a file only if the system's verification succeeds and the certificate that signed it
 * meets the caller's requirement. checkCodeSignature runs WinVerifyTrust, takes the signing
 * certificate from the state that call leaves open, and compares its display name and then its
 * SHA-256 with the requirement. A refusal is returned as text, and no value means accepted. The
 * state has to be closed after the last use of the certificate, whatever the outcome.
 */
#include "platform/windows/native/code_signature.h"

#include "platform/windows/native/win_text.h"

#include <bcrypt.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>

namespace win_native {

namespace {

// Brings a pin to the form certificateSha256 produces, so that plain equality works: "ab:c1 0f"
// becomes "ABC10F".
std::wstring normalisedHex(const std::wstring &text)
{
    std::wstring hex;
    for (const wchar_t c : text)
        if (c != L':' && c != L' ')
            hex += wchar_t(std::towupper(c));
    return hex;
}

bool equalIgnoringCase(const std::wstring &a, const std::wstring &b)
{
    return CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) == CSTR_EQUAL;
}

std::wstring hexStatus(LONG status)
{
    wchar_t text[16];
    swprintf(text, 16, L"0x%08lx", static_cast<unsigned long>(status));
    return text;
}

} // namespace

// Any failing step leaves the result empty, so a caller must not take an empty string for a hash.
std::wstring certificateSha256(const CERT_CONTEXT *certificate)
{
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0)
        return {};
    std::wstring hex;
    BCRYPT_HASH_HANDLE hash = nullptr;
    unsigned char digest[32];
    if (BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0) {
        if (BCryptHashData(hash, certificate->pbCertEncoded, certificate->cbCertEncoded, 0) == 0
            && BCryptFinishHash(hash, digest, sizeof digest, 0) == 0) {
            static const wchar_t digits[] = L"0123456789ABCDEF";
            for (const unsigned char byte : digest) {
                // High half first: byte 0xA7 gives 'A' and then '7', so 32 bytes give 64 digits.
                hex += digits[byte >> 4];
                hex += digits[byte & 15];
            }
        }
        BCryptDestroyHash(hash);
    }
    BCryptCloseAlgorithmProvider(algorithm, 0);
    return hex;
}

std::optional<std::wstring> checkCodeSignature(const std::filesystem::path &file, HANDLE openFile,
                                               const SignerRequirement &signer)
{
    const std::wstring path = file.wstring();
    WINTRUST_FILE_INFO fileInfo{};
    fileInfo.cbStruct = sizeof fileInfo;
    fileInfo.pcwszFilePath = path.c_str();
    fileInfo.hFile = openFile;
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = signer.checkRevocation ? WTD_REVOKE_WHOLECHAIN : WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &fileInfo;
    // Keeps the verification state in data.hWVTStateData, from which the certificate is read
    // below, until the closing call.
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);

    std::optional<std::wstring> refusal;
    if (status != ERROR_SUCCESS) {
        refusal = L"the code signature is not valid (" + hexStatus(status) + L")";
    } else {
        // The signer as the check itself saw it, not the file read a second time.
        CRYPT_PROVIDER_DATA *provider = WTHelperProvDataFromStateData(data.hWVTStateData);
        // Index 0 with FALSE picks the primary signer rather than a countersigner such as a
        // timestamp; index 0 of its chain is the signing certificate itself.
        CRYPT_PROVIDER_SGNR *signerInfo = provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
        CRYPT_PROVIDER_CERT *leaf = signerInfo ? WTHelperGetProvCertFromChain(signerInfo, 0) : nullptr;
        if (!leaf || !leaf->pCert) {
            refusal = L"the signing certificate cannot be read";
        } else {
            wchar_t name[512] = {};
            CertGetNameStringW(leaf->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 512);
            const std::wstring thumbprint = certificateSha256(leaf->pCert);
            // An empty publisher refuses every file instead of matching any name.
            if (signer.publisher.empty() || !equalIgnoringCase(name, signer.publisher)) {
                refusal =
                    L"the installer is signed by \"" + std::wstring(name) + L"\", not by \"" + signer.publisher + L"\"";
            } else if (!signer.certificateSha256.empty()
                       && std::none_of(signer.certificateSha256.begin(), signer.certificateSha256.end(),
                                       [&thumbprint](const std::wstring &pinned) {
                                           // Without the empty check, a failed hash would equal a
                                           // pin that normalises to nothing, such as ":".
                                           return !thumbprint.empty() && normalisedHex(pinned) == thumbprint;
                                       })) {
                refusal = L"the signing certificate " + thumbprint + L" is not one of the publisher's";
            }
        }
    }
    // Needed after a failed verification too, since it frees the state; refusal holds its own copy
    // of the text and so outlives the certificate.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return refusal;
}

} // namespace win_native
