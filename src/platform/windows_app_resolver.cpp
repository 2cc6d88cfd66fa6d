#include "platform/windows_app_resolver.h"

#include <QDir>
#include <QFileInfo>
#include <QStringView>

#include <algorithm>

namespace windows_apps {

namespace {

qsizetype lastSeparator(const QString &path)
{
    return std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
}

// The runs of digits of a text, leading zeros dropped; compared by length, then digit by digit, so a
// version number of any length compares as the number it is.
QList<QStringView> digitRuns(const QString &text)
{
    QList<QStringView> runs;
    qsizetype i = 0;
    while (i < text.size()) {
        if (!text.at(i).isDigit() || text.at(i).unicode() > 0x7f) {
            ++i;
            continue;
        }
        qsizetype start = i;
        while (i < text.size() && text.at(i).unicode() >= '0' && text.at(i).unicode() <= '9')
            ++i;
        while (start < i - 1 && text.at(start) == QLatin1Char('0'))
            ++start;
        runs.append(QStringView(text).mid(start, i - start));
    }
    return runs;
}

int compareNumber(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

bool isHelper(const QString &lowerName)
{
    return lowerName == u"update.exe" || lowerName.contains(u"crashpad") || lowerName.contains(u"helper")
           || lowerName.contains(u"squirrel");
}

} // namespace

QString baseName(const QString &path)
{
    const qsizetype at = lastSeparator(path);
    return at < 0 ? path : path.mid(at + 1);
}

QString dirName(const QString &path)
{
    const qsizetype at = lastSeparator(path);
    return at < 0 ? path : path.left(at);
}

int compareVersion(const QString &a, const QString &b)
{
    const QList<QStringView> left = digitRuns(a), right = digitRuns(b);
    const qsizetype common = std::min(left.size(), right.size());
    for (qsizetype i = 0; i < common; ++i) {
        const int c = compareNumber(left.at(i), right.at(i));
        if (c != 0)
            return c < 0 ? -1 : 1;
    }
    if (left.size() == right.size())
        return 0;
    return left.size() < right.size() ? -1 : 1;
}

std::optional<QString> resolveSquirrelExe(const QString &launcherPath)
{
    const QString root = dirName(launcherPath);
    if (!QFileInfo(root).isDir())
        return std::nullopt;
    const QString appExe = baseName(root).toLower() + QStringLiteral(".exe");

    QFileInfoList versions;
    for (const QFileInfo &folder : QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
        if (folder.fileName().toLower().startsWith(u"app-"))
            versions.append(folder);
    if (versions.isEmpty())
        return std::nullopt;
    std::stable_sort(versions.begin(), versions.end(), [](const QFileInfo &a, const QFileInfo &b) {
        return compareVersion(b.fileName(), a.fileName()) < 0;
    });

    for (const QFileInfo &version : versions) {
        QFileInfoList exes;
        for (const QFileInfo &file : QDir(version.filePath()).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name))
            if (file.fileName().toLower().endsWith(u".exe"))
                exes.append(file);
        // The executable named like the application's folder; else the first that is no helper.
        for (const QFileInfo &exe : exes)
            if (exe.fileName().toLower() == appExe)
                return exe.filePath();
        for (const QFileInfo &exe : exes)
            if (!isHelper(exe.fileName().toLower()))
                return exe.filePath();
    }
    return std::nullopt;
}

} // namespace windows_apps

ResolvedWindowsApp resolveWindowsApp(const QString &pickedPath)
{
    const QString name = windows_apps::baseName(pickedPath);
    if (name.toLower() == u"update.exe") {
        if (const std::optional<QString> real = windows_apps::resolveSquirrelExe(pickedPath))
            return {windows_apps::baseName(*real), QDir::toNativeSeparators(*real)};
    }
    return {name, pickedPath};
}
