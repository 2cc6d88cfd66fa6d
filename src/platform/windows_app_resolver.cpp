/*
 * Maps a picked executable to the one it stands for. A file named Update.exe is looked up through
 * resolveSquirrelExe, which passes its folder to the file-system search; other files, and
 * launchers without a result, come back as picked. The helpers work on the text of the path and
 * accept both separators.
 */
#include "platform/windows_app_resolver.h"

#include "platform/windows/native/squirrel_launcher.h"

#include <QDir>

#include <algorithm>

namespace windows_apps {

namespace {

qsizetype lastSeparator(const QString &path)
{
    // lastIndexOf gives -1 for an absent separator, so the maximum is the later one found, or -1
    // for none.
    return std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
}

std::filesystem::path toPath(const QString &path) { return std::filesystem::path(path.toStdU16String()); }

} // namespace

QString baseName(const QString &path)
{
    const qsizetype at = lastSeparator(path);
    return at < 0 ? path : path.mid(at + 1);
}

QString dirName(const QString &path)
{
    const qsizetype at = lastSeparator(path);
    // The separator itself is dropped: "C:\Demo\Update.exe" gives "C:\Demo", whose last part the
    // search needs as the application's name.
    return at < 0 ? path : path.left(at);
}

int compareVersion(const QString &a, const QString &b)
{
    // The views borrow the strings' own buffers, which outlive the call.
    return win_native::compareVersion(std::u16string_view(reinterpret_cast<const char16_t *>(a.utf16()), a.size()),
                                      std::u16string_view(reinterpret_cast<const char16_t *>(b.utf16()), b.size()));
}

std::optional<QString> resolveSquirrelExe(const QString &launcherPath)
{
    const auto exe = win_native::squirrelExecutable(toPath(dirName(launcherPath)));
    if (!exe)
        return std::nullopt;
    return QString::fromStdU16String(exe->u16string());
}

} // namespace windows_apps

ResolvedWindowsApp resolveWindowsApp(const QString &pickedPath)
{
    const QString name = windows_apps::baseName(pickedPath);
    // Compared in lower case, so "UPDATE.EXE" counts too.
    if (name.toLower() == u"update.exe") {
        if (const std::optional<QString> real = windows_apps::resolveSquirrelExe(pickedPath))
            return {windows_apps::baseName(*real), QDir::toNativeSeparators(*real)};
    }
    return {name, pickedPath};
}
