// The installer's code signature: the system's check refuses an unsigned and a changed file; a valid
// signature counts only from the publisher, and from the pinned certificate when one is given.

#include "platform/windows/native/code_signature.h"
#include "platform/windows/native/win_text.h"
#include "windows_test_support.h"

#include <wincrypt.h>

namespace {

using namespace windows_test;
using win_native::checkCodeSignature;
using win_native::SignerRequirement;

std::filesystem::path signing() { return binFolder() / L"signing"; }

SignerRequirement kelvo(std::vector<std::wstring> pins = {}) { return {L"Kelvo VPN Test", std::move(pins), false}; }

std::string reason(const std::optional<std::wstring> &refusal)
{
    return refusal ? win_native::narrow(*refusal) : std::string("(accepted)");
}

TEST(CodeSignature, AnUnsignedFileIsRefused)
{
    const auto refusal = checkCodeSignature(childProgram(), nullptr, kelvo());
    ASSERT_TRUE(refusal);
    EXPECT_NE(refusal->find(L"not valid"), std::wstring::npos) << reason(refusal);
}

// A signed file changed after signing: one byte of its code.
TEST(CodeSignature, AChangedSignedFileIsRefused)
{
    if (!std::filesystem::exists(signing() / L"signed_child.exe"))
        GTEST_SKIP() << "no signed copy was built (openssl or osslsigncode missing)";
    TempFolder folder;
    const std::filesystem::path changed = folder.path() / L"update.exe";
    std::string bytes = readFile(signing() / L"signed_child.exe");
    ASSERT_GT(bytes.size(), 0x2000u);
    bytes[0x1010] = char(bytes[0x1010] ^ 0x5a);
    writeFile(changed, bytes);
    const auto refusal = checkCodeSignature(changed, nullptr, kelvo());
    ASSERT_TRUE(refusal);
    EXPECT_NE(refusal->find(L"not valid"), std::wstring::npos) << reason(refusal);
}

// With the test root trusted by this user: the signature is valid, so the signer decides.
class TrustedTestRoot : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(signing() / L"signed_child.exe"))
            GTEST_SKIP() << "no signed copy was built (openssl or osslsigncode missing)";
        const std::string root = readFile(signing() / L"root.der");
        const std::string leafBytes = readFile(signing() / L"leaf.der");
        store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
        ASSERT_NE(store, nullptr);
        ASSERT_TRUE(CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING,
                                                     reinterpret_cast<const BYTE *>(root.data()), DWORD(root.size()),
                                                     CERT_STORE_ADD_REPLACE_EXISTING, &added));
        const CERT_CONTEXT *leaf = CertCreateCertificateContext(
            X509_ASN_ENCODING, reinterpret_cast<const BYTE *>(leafBytes.data()), DWORD(leafBytes.size()));
        ASSERT_NE(leaf, nullptr);
        leafSha256 = win_native::certificateSha256(leaf);
        CertFreeCertificateContext(leaf);
        ASSERT_EQ(leafSha256.size(), 64u);
        // Where the system cannot check a valid signature at all, the cases below mean nothing.
        if (const auto refusal = checkCodeSignature(signed_(), nullptr, kelvo()))
            GTEST_SKIP() << "this system does not accept a signature under a trusted test root ("
                         << (underWine() ? "Wine " + wineVersion() : std::string("Windows"))
                         << "): " << reason(refusal);
    }
    void TearDown() override
    {
        if (added)
            CertDeleteCertificateFromStore(added); // frees the context too
        if (store)
            CertCloseStore(store, 0);
    }
    static std::filesystem::path signed_() { return signing() / L"signed_child.exe"; }

    HCERTSTORE store = nullptr;
    const CERT_CONTEXT *added = nullptr;
    std::wstring leafSha256;
};

TEST_F(TrustedTestRoot, ThePublishersSignatureIsAccepted)
{
    EXPECT_FALSE(checkCodeSignature(signed_(), nullptr, kelvo()));
    EXPECT_FALSE(checkCodeSignature(signed_(), nullptr, {L"kelvo vpn test", {}, false})) << "names ignore case";
    // The pin in any usual spelling.
    std::wstring withColons;
    for (std::size_t i = 0; i < leafSha256.size(); i += 2)
        withColons += (i ? L":" : L"") + leafSha256.substr(i, 2);
    for (auto &c : withColons)
        c = wchar_t(towlower(c));
    EXPECT_FALSE(checkCodeSignature(signed_(), nullptr, kelvo({L"00", withColons}))) << reason(std::nullopt);
}

TEST_F(TrustedTestRoot, AnotherNameOrAnotherCertificateIsRefused)
{
    const auto otherName = checkCodeSignature(signed_(), nullptr, {L"Kelvo VPN", {}, false});
    ASSERT_TRUE(otherName);
    EXPECT_NE(otherName->find(L"Kelvo VPN Test"), std::wstring::npos) << reason(otherName);
    EXPECT_TRUE(checkCodeSignature(signed_(), nullptr, {L"", {}, false}));
    // The right name on a certificate that is not the pinned one.
    const std::wstring otherPin(64, L'A');
    const auto otherCertificate = checkCodeSignature(signed_(), nullptr, kelvo({otherPin}));
    ASSERT_TRUE(otherCertificate);
    EXPECT_NE(otherCertificate->find(leafSha256), std::wstring::npos) << reason(otherCertificate);
}

// The check reads the open file: what is verified is what that handle holds.
TEST_F(TrustedTestRoot, TheOpenFileIsWhatIsChecked)
{
    win_native::UniqueHandle file(
        CreateFileW(signed_().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file);
    // The name given beside the handle is only a name.
    EXPECT_FALSE(checkCodeSignature(L"C:\\nowhere\\update.exe", file.get(), kelvo()));
}

} // namespace
