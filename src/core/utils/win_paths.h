#pragma once

#include <QString>

#include <QCoro/QCoroTask>

// The two base locations of the platform code: the executable's folder and the per-user data folder.
class WinPaths
{
public:
    // The executable's folder, the platform's separator, then `relative` unchanged
    // (relative paths are written with forward slashes, such as "lib_win/xray.exe").
    static QString resolve(const QString &relative);

    // The per-user application-support folder (created when missing).
    static QString applicationSupportDir();

    // applicationSupportDir() + separator + "runtime", created on the first call, then cached.
    static QCoro::Task<QString> dataDir();

    static QChar separator();

    // Tests only.
    static void setBaseDirForTests(const QString &dir);
    static void resetForTests();

private:
    static QString baseDir();
};
