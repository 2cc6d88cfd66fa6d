#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The launcher Update.exe of an application installed with Squirrel lives in the application's folder
// beside its version folders ("app-1.2.3") and stands for the application's executable in the newest of
// them. Plain C++ file-system code: it runs (and is tested) on every system.
namespace win_native {

// The real executable in a launcher's folder: in the newest version folder that holds one, the
// executable named like the folder, else the first (by name) that is no helper of the installer.
// Nothing when no version folder holds a fitting executable or the folder cannot be read.
std::optional<std::filesystem::path> squirrelExecutable(const std::filesystem::path &appFolder);

// Compares version texts by their runs of ASCII digits, left to right, as whole numbers of any length;
// when one runs out with all equal, more numbers is newer. Negative, zero or positive as a is older,
// equal or newer than b.
int compareVersion(std::u16string_view a, std::u16string_view b);

// A file name in lower case, as the system compares names (Windows: its own case mapping; elsewhere
// ASCII letters only).
std::u16string lowerName(std::u16string_view name);

} // namespace win_native
