#pragma once

#include <QString>

#include <optional>

// A Windows application as the split tunnelling lists name it: the executable file name the capture
// program matches running processes by, and the file its picture is taken from.
struct ResolvedWindowsApp {
    QString name; // the resolved file's name, in the case in which it was found
    QString path; // the resolved executable

    friend bool operator==(const ResolvedWindowsApp &, const ResolvedWindowsApp &) = default;
};

// The application a picked executable stands for. Most files stand for themselves; the launcher
// Update.exe of an application installed with Squirrel lives beside its version folders ("app-1.2.3")
// and stands for the application's executable in the newest of them (platform/windows/native/
// squirrel_launcher.h, plain file-system code that runs and is tested on every system, and under Wine).
// It never fails: when nothing better is found, the picked file.
ResolvedWindowsApp resolveWindowsApp(const QString &pickedPath);

namespace windows_apps {

// The real executable beside a launcher Update.exe; nothing when the folder holds no version folder
// with a fitting executable.
std::optional<QString> resolveSquirrelExe(const QString &launcherPath);

// Compares version texts by their runs of digits, left to right, as whole numbers of any length; when
// one runs out with all equal, more numbers is newer. Negative, zero or positive as a is older, equal
// or newer than b.
int compareVersion(const QString &a, const QString &b);

// Path pieces with both '/' and '\' as separators: the text before and after the last separator (the
// whole text when there is none).
QString dirName(const QString &path);
QString baseName(const QString &path);

} // namespace windows_apps
