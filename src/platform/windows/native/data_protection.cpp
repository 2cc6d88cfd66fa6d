/*
 * Seals and opens bytes with the user's DPAPI protection and overwrites the clear copies it
 * handles. protectForUser wipes the caller's input after the system has read it; unprotectForUser
 * copies the clear bytes into a SecretBytes, then wipes and frees the system's buffer. SecretBytes
 * in turn wipes its buffer on destruction and before taking over another's.
 */
#include "platform/windows/native/data_protection.h"

#include <windows.h>

#include <dpapi.h>

#include <utility>

namespace win_native {

void wipe(std::span<unsigned char> bytes)
{
    if (!bytes.empty())
        SecureZeroMemory(bytes.data(), bytes.size());
}

SecretBytes::SecretBytes(const unsigned char *data, std::size_t size)
    : m_bytes(data, data + size)
{
}

SecretBytes::~SecretBytes() { wipe(); }

SecretBytes::SecretBytes(SecretBytes &&other) noexcept
    : m_bytes(std::move(other.m_bytes))
{
}

SecretBytes &SecretBytes::operator=(SecretBytes &&other) noexcept
{
    // Moving onto itself would otherwise wipe the bytes it should keep.
    if (this != &other) {
        // The move may free the old buffer, so it is overwritten first.
        wipe();
        m_bytes = std::move(other.m_bytes);
    }
    return *this;
}

void SecretBytes::wipe() { win_native::wipe(m_bytes); }

std::optional<std::vector<unsigned char>> protectForUser(std::span<unsigned char> clear)
{
    // An empty value still needs a buffer: the system refuses a blob without one.
    unsigned char none = 0;
    DATA_BLOB in{DWORD(clear.size()), clear.empty() ? &none : clear.data()};
    DATA_BLOB out{};
    const BOOL sealed = CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
    // Runs before the result is tested, so a refusal leaves no clear bytes in the caller's buffer
    // either.
    wipe(clear);
    if (!sealed)
        return std::nullopt;
    std::vector<unsigned char> result(out.pbData, out.pbData + out.cbData);
    LocalFree(out.pbData);
    return result;
}

std::optional<SecretBytes> unprotectForUser(std::span<const unsigned char> sealed)
{
    // The system takes a non-const blob but does not change it.
    DATA_BLOB in{DWORD(sealed.size()), const_cast<unsigned char *>(sealed.data())};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    SecretBytes clear(out.pbData, out.cbData);
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return clear;
}

} // namespace win_native
