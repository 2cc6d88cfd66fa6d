// The user's data protection: what one user seals, that user opens; a changed value is refused; the
// clear input does not stay in memory.

#include "platform/windows/native/data_protection.h"
#include "windows_test_support.h"

#include <string>
#include <vector>

namespace {

// Copies the text byte for byte with no terminator added, so the vector's size equals text.size().
std::vector<unsigned char> bytes(const std::string &text) { return {text.begin(), text.end()}; }

TEST(DataProtection, SealsAndOpensForTheSameUserAndWipesTheInput)
{
    const std::string token = "tv-token 0123456789abcdef \xd0\xba\xd0\xbb\xd1\x8e\xd1\x87";
    // Kept apart from token because protectForUser overwrites its argument; token stays intact for
    // the comparisons below.
    std::vector<unsigned char> clear = bytes(token);
    const auto sealed = win_native::protectForUser(clear);
    ASSERT_TRUE(sealed);
    // The wipe must zero the bytes and keep the length: an emptied vector would fail this
    // comparison too.
    EXPECT_EQ(clear, std::vector<unsigned char>(token.size(), 0)) << "the clear input was left in memory";
    EXPECT_EQ(std::string(sealed->begin(), sealed->end()).find("tv-token"), std::string::npos);

    const auto opened = win_native::unprotectForUser(*sealed);
    ASSERT_TRUE(opened);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(opened->data()), opened->size()), token);
}

TEST(DataProtection, AChangedOrCutValueIsRefused)
{
    std::vector<unsigned char> clear = bytes("secret value");
    const auto sealed = win_native::protectForUser(clear);
    ASSERT_TRUE(sealed);
    // Keeps the index below in range: with at least 41 bytes, the largest step back, 40, still
    // lands on index 1 or later.
    ASSERT_GT(sealed->size(), 40u);
    // The sealed text and its check sum lie at the end of the value.
    for (const std::size_t fromEnd : {std::size_t(1), std::size_t(8), std::size_t(24), std::size_t(40)}) {
        // A fresh copy each round, so exactly one bit differs from the sealed value.
        std::vector<unsigned char> changed = *sealed;
        changed[changed.size() - fromEnd] ^= 0x01;
        EXPECT_FALSE(win_native::unprotectForUser(changed)) << "a change " << fromEnd << " bytes from the end";
    }
    const std::vector<unsigned char> cut(sealed->begin(), sealed->end() - 1);
    EXPECT_FALSE(win_native::unprotectForUser(cut));
    // Input that protectForUser never produced, empty input included, must give no value.
    EXPECT_FALSE(win_native::unprotectForUser(bytes("dpapi1:not a sealed value")));
    EXPECT_FALSE(win_native::unprotectForUser({}));
}

TEST(DataProtection, AnEmptyValueRoundTrips)
{
    std::vector<unsigned char> clear;
    const auto sealed = win_native::protectForUser(clear);
    ASSERT_TRUE(sealed);
    const auto opened = win_native::unprotectForUser(*sealed);
    ASSERT_TRUE(opened);
    // An empty secret opens to a present value of size 0, which callers can tell apart from a
    // refusal, where no value is returned.
    EXPECT_EQ(opened->size(), 0u);
}

} // namespace
