#pragma once

#include <QString>

#include <stdexcept>

// Raised when the helper library or one of its exports cannot be used, or when it answers an error.
class KelvoDllError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The client's only door to the native helper library ("lib_win/kelvovpn.dll" beside the executable;
// our own "lib_win/libkelvovpn.so" on Linux). The library is opened on the first call that needs
// it and each export is bound on its first use; nothing is unloaded. All calls are synchronous.
class KelvoDll
{
public:
    // Ties a just-started child to the client's job. Throws "AssignToJobObject failed: <answer>" when
    // the library's answer contains "Error"; the answer is handed back to the library in every case.
    static void assignToJobObject(qint64 pid);

    // Asks the library to stop sing-box.
    static void stopSingBox();

    // Leaves exactly one fresh rule per program: removes up to ten old ones, then adds one for the path.
    static void ensureFirewallRules(const QString &singBoxPath, const QString &xrayPath);

    // Where the library is looked for, relative to the executable's folder.
    static QString relativeLibraryPath();

    // Tests only: load from another file / forget the loaded library and bound exports.
    static void setLibraryPathForTests(const QString &path);
    static void resetForTests();
};
