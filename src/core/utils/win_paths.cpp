/*
 * Works out the executable's folder and the "runtime" data folder on first use and keeps each in a
 * function-local static, where an empty string means not computed yet; the test hooks write to
 * those same statics.
 */
#include "core/utils/win_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
QString &cachedBaseDir()
{
    static QString dir;
    return dir;
}
QString &cachedDataDir()
{
    static QString dir;
    return dir;
}
} // namespace

QChar WinPaths::separator()
{
#ifdef Q_OS_WIN
    return QLatin1Char('\\');
#else
    return QLatin1Char('/');
#endif
}

QString WinPaths::baseDir()
{
    QString &dir = cachedBaseDir();
    if (dir.isEmpty()) {
        const QFileInfo exe(QCoreApplication::applicationFilePath());
        // canonicalFilePath() follows symbolic links, so starting through a link still gives the
        // real file's folder.
        dir = QDir::toNativeSeparators(QFileInfo(exe.canonicalFilePath()).absolutePath());
    }
    return dir;
}

QString WinPaths::resolve(const QString &relative) { return baseDir() + separator() + relative; }

QString WinPaths::applicationSupportDir()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dir);
    return QDir::toNativeSeparators(dir);
}

QCoro::Task<QString> WinPaths::dataDir()
{
    QString &cached = cachedDataDir();
    // Once cached, the folder is neither checked nor created again until resetForTests() empties
    // the cache.
    if (cached.isEmpty()) {
        const QString path = applicationSupportDir() + separator() + QStringLiteral("runtime");
        if (!QFileInfo::exists(path))
            QDir().mkpath(path);
        cached = path;
    }
    co_return QString(cached); // a copy: "co_return ref" would move from the cache under g++ 12
}

// An empty `dir` makes the next baseDir() call compute the real folder again.
void WinPaths::setBaseDirForTests(const QString &dir) { cachedBaseDir() = dir; }

void WinPaths::resetForTests()
{
    cachedBaseDir().clear();
    cachedDataDir().clear();
}
