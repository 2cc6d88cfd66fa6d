#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace win_native {

// UTF-8 <-> UTF-16; invalid sequences become U+FFFD.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The system's text for an error code, without the trailing line break, followed by its number.
std::wstring errorText(DWORD code);

} // namespace win_native
