#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The code signature of an executable, checked by the system (WinVerifyTrust) and then held against
// whom it must come from.
namespace win_native {

struct SignerRequirement {
    // The signing certificate's name as the system shows it (its common name, else its organisation);
    // compared without regard to case.
    std::wstring publisher;
    // SHA-256 of the accepted signing certificates, in hexadecimal (colons and spaces ignored). When
    // given, the signing certificate must be one of them: a name alone is what any certificate
    // authority may issue to another holder.
    std::vector<std::wstring> certificateSha256;
    // Whether the chain's revocation is checked (it needs the network).
    bool checkRevocation = true;
};

// Nothing when the file carries a valid signature that meets `signer`; otherwise why not. With
// `openFile` the open file is checked (its path only names it), so what runs next can be the very file
// that was checked.
std::optional<std::wstring> checkCodeSignature(const std::filesystem::path &file, HANDLE openFile,
                                               const SignerRequirement &signer);

// The SHA-256 of a certificate's encoded form, in upper-case hexadecimal; empty when it cannot be made.
std::wstring certificateSha256(const CERT_CONTEXT *certificate);

} // namespace win_native
