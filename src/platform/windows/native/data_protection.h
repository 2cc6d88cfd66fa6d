#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

// The user's data protection (DPAPI): only the same user on the same machine opens what it sealed.
namespace win_native {

// Bytes that are wiped when they go.
class SecretBytes
{
public:
    SecretBytes() = default;
    SecretBytes(const unsigned char *data, std::size_t size);
    ~SecretBytes();
    SecretBytes(SecretBytes &&other) noexcept;
    SecretBytes &operator=(SecretBytes &&other) noexcept;
    SecretBytes(const SecretBytes &) = delete;
    SecretBytes &operator=(const SecretBytes &) = delete;

    const unsigned char *data() const { return m_bytes.data(); }
    std::size_t size() const { return m_bytes.size(); }

private:
    void wipe();
    std::vector<unsigned char> m_bytes;
};

// Overwrites the bytes in a way the compiler keeps.
void wipe(std::span<unsigned char> bytes);

// The sealed form of `clear`, which is wiped whatever the outcome; nothing when the system refuses.
std::optional<std::vector<unsigned char>> protectForUser(std::span<unsigned char> clear);

// The clear bytes of a sealed value; nothing when it cannot be opened (another user, changed, damaged).
std::optional<SecretBytes> unprotectForUser(std::span<const unsigned char> sealed);

} // namespace win_native
