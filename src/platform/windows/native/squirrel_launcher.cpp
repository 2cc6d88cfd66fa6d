/*
 * Finds the program a launcher stands for by looking through the version folders beside it.
 * squirrelExecutable lists the folder, keeps the "app-" entries, sorts them newest first with
 * compareVersion and takes the first fitting executable. Names are matched in the lower case that
 * lowerName gives. File-system errors are not thrown on: a folder that cannot be listed counts as
 * having no further entries, and the search moves to the next one.
 */
#include "platform/windows/native/squirrel_launcher.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <system_error>
#include <vector>

namespace win_native {

namespace {

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The runs of digits of a text, leading zeros dropped.
std::vector<std::u16string_view> digitRuns(std::u16string_view text)
{
    std::vector<std::u16string_view> runs;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!isDigit(text[i])) {
            ++i;
            continue;
        }
        std::size_t start = i;
        while (i < text.size() && isDigit(text[i]))
            ++i;
        // Stops one short of the run's end, so "007" becomes "7" and "000" keeps a single "0".
        while (start < i - 1 && text[start] == u'0')
            ++start;
        runs.push_back(text.substr(start, i - start));
    }
    return runs;
}

// By length, then digit by digit: a number of any length compares as the number it is.
int compareNumber(std::u16string_view a, std::u16string_view b)
{
    // Relies on digitRuns having dropped leading zeros: a longer run is then the larger number,
    // and no conversion can overflow.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    const int c = a.compare(b);
    return (c > 0) - (c < 0);
}

bool startsWith(std::u16string_view text, std::u16string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}
bool endsWith(std::u16string_view text, std::u16string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Expects a name already in lower case.
bool isHelper(std::u16string_view lower)
{
    return lower == u"update.exe" || lower.find(u"crashpad") != lower.npos || lower.find(u"helper") != lower.npos
           || lower.find(u"squirrel") != lower.npos;
}

struct Entry {
    std::filesystem::path path;
    std::u16string name;
    std::u16string lower;
};

// The folder's entries that are folders (or regular files), never following an error.
std::vector<Entry> entries(const std::filesystem::path &folder, bool folders)
{
    std::vector<Entry> found;
    std::error_code error;
    // The increment that takes an error code ends the loop on failure, keeping the entries found
    // so far.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code typeError;
        // An entry whose type cannot be read is skipped alone; its error is kept apart from the
        // one that ends the loop.
        const bool wanted = folders ? it->is_directory(typeError) : it->is_regular_file(typeError);
        if (!wanted || typeError)
            continue;
        const std::u16string name = it->path().filename().u16string();
        found.push_back({it->path(), name, lowerName(name)});
    }
    return found;
}

} // namespace

std::u16string lowerName(std::u16string_view name)
{
    std::u16string lower(name);
#ifdef _WIN32
    // The casts below are valid only while both character types have the same size.
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    if (!lower.empty())
        LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, reinterpret_cast<const wchar_t *>(name.data()),
                      int(name.size()), reinterpret_cast<wchar_t *>(lower.data()), int(lower.size()), nullptr, nullptr,
                      0);
#else
    for (char16_t &c : lower)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
#endif
    return lower;
}

int compareVersion(std::u16string_view a, std::u16string_view b)
{
    const auto left = digitRuns(a), right = digitRuns(b);
    const std::size_t common = std::min(left.size(), right.size());
    // "app-1.10.0" against "app-1.9.3": 1 equals 1, then "10" is longer than "9", so the first is
    // newer. Compared as text it would be older.
    for (std::size_t i = 0; i < common; ++i)
        if (const int c = compareNumber(left[i], right[i]); c != 0)
            return c;
    if (left.size() == right.size())
        return 0;
    // With the common part equal, "1.2.1" is newer than "1.2".
    return left.size() < right.size() ? -1 : 1;
}

std::optional<std::filesystem::path> squirrelExecutable(const std::filesystem::path &appFolder)
{
    std::error_code error;
    if (!std::filesystem::is_directory(appFolder, error))
        return std::nullopt;
    // For a folder "Demo" this is "demo.exe". The path must not end in a separator, since
    // filename() would then be empty.
    const std::u16string appExe = lowerName(appFolder.filename().u16string()) + u".exe";

    std::vector<Entry> versions = entries(appFolder, true);
    std::erase_if(versions, [](const Entry &e) { return !startsWith(e.lower, u"app-"); });
    // Newest first; equal versions in the order of their names.
    std::sort(versions.begin(), versions.end(), [](const Entry &a, const Entry &b) {
        // Reversed to put the newest first. "app-1.0" and "app-1.00" compare equal, so their names
        // settle the order and the result does not depend on how the folder was listed.
        const int c = compareVersion(a.name, b.name);
        return c != 0 ? c > 0 : a.lower < b.lower;
    });
    // A version folder without a fitting executable is passed over for the next older one.
    for (const Entry &version : versions) {
        std::vector<Entry> exes = entries(version.path, false);
        std::erase_if(exes, [](const Entry &e) { return !endsWith(e.lower, u".exe"); });
        std::sort(exes.begin(), exes.end(), [](const Entry &a, const Entry &b) { return a.name < b.name; });
        // The name match goes through the whole folder before the second loop takes a file by
        // order alone.
        for (const Entry &exe : exes)
            if (exe.lower == appExe)
                return exe.path;
        for (const Entry &exe : exes)
            if (!isHelper(exe.lower))
                return exe.path;
    }
    return std::nullopt;
}

} // namespace win_native
