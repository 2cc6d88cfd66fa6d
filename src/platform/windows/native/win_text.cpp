/*
 * Converts text between UTF-8 and UTF-16 and words system error codes. Both conversions call the
 * system twice, first to measure and then to fill a string of that size.
 */
#include "platform/windows/native/win_text.h"

#include <cwchar>

namespace win_native {

std::wstring widen(std::string_view utf8)
{
    // The system call fails on a length of 0, so empty text is answered here.
    if (utf8.empty())
        return {};
    // With the length given, no terminator is counted in the result.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

std::string narrow(std::wstring_view utf16)
{
    if (utf16.empty())
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring errorText(DWORD code)
{
    wchar_t *buffer = nullptr;
    // The system allocates the buffer, which LocalFree must release. Inserts are ignored because
    // no arguments are passed for them.
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    std::wstring text = n && buffer ? std::wstring(buffer, n) : std::wstring();
    if (buffer)
        LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    wchar_t number[16];
    swprintf(number, 16, L"0x%08lx", static_cast<unsigned long>(code));
    // A code without a system text still gives its number, as "error 0x" and eight hex digits.
    return text.empty() ? std::wstring(L"error ") + number : text + L" (" + number + L")";
}

} // namespace win_native
