#pragma once

#include <QString>
#include <QStringList>

#include <expected>

// The application a file picked for the split tunnelling lists stands for. Windows: an executable, with
// the launcher of Squirrel-installed applications resolved to the real one (windows_app_resolver.h).
// Linux: the capture program matches the base name of a process's executable (the target of
// /proc/<pid>/exe), so a picked executable is followed through symbolic links to its real file, and a
// picked desktop entry through its Exec line and PATH; a script is refused, as its process is named
// after its interpreter.
struct ResolvedApp {
    QString name;     // what goes into the list and the capture program's rules
    QString path;     // the executable the name was taken from
    QString iconName; // the desktop entry's Icon (a theme name or a path); empty elsewhere

    friend bool operator==(const ResolvedApp &, const ResolvedApp &) = default;
};

// Why a picked file stands for no application.
struct AppResolveError {
    enum class Kind {
        notFound,      // the file, or the program its desktop entry names, does not exist
        notExecutable, // not a regular file that may be run
        script,        // a script: `detail` is its interpreter line
        noProgram,     // a desktop entry that starts no program
    };
    Kind kind = Kind::notFound;
    QString detail;

    friend bool operator==(const AppResolveError &, const AppResolveError &) = default;
};

std::expected<ResolvedApp, AppResolveError> resolvePickedApp(const QString &pickedPath);

// The file picker's filters and the folder it opens in (empty: the picker's own choice).
QStringList appPickerNameFilters();
QString appPickerFolder();
