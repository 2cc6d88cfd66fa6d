/*
 * Replaces the firewall rules of two programs through C functions looked up by name in a native
 * library. The sing-box pass ends before the xray pass starts, so a throw in the second leaves the
 * first rule in place.
 */
#include "app/firewall_rules.h"

#include "core/utils/win_paths.h"

#include <QLibrary>

#include <cstring>
#include <stdexcept>

namespace {

using CheckFn = const char *(*)();
using DeleteFn = const char *(*)();
using AddFn = const char *(*)(const char *);

QString helperLibraryPath()
{
#ifdef Q_OS_WIN
    return WinPaths::resolve(QStringLiteral("lib_win/kelvovpn.dll"));
#else
    return WinPaths::resolve(QStringLiteral("lib_win/libkelvovpn.so"));
#endif
}

template <class Fn> Fn bind(QLibrary &library, const char *name)
{
    auto fn = reinterpret_cast<Fn>(library.resolve(name));
    if (!fn)
        throw std::runtime_error(library.errorString().toStdString());
    return fn;
}

void ensureRule(QLibrary &library, const char *check, const char *remove, const char *add, const QString &path)
{
    // All three exports are resolved before any is called, so a missing one throws while the
    // existing rules are still untouched.
    const auto checkFn = bind<CheckFn>(library, check);
    const auto deleteFn = bind<DeleteFn>(library, remove);
    const auto addFn = bind<AddFn>(library, add);
    auto ruleExists = [&] {
        const char *answer = checkFn();
        if (!answer)
            throw std::runtime_error(std::string(check) + " returned no text");
        return std::strcmp(answer, "true") == 0;
    };
    // Three old rules take four checks and three deletions. The cap ends the loop when deleting
    // has no effect; the new rule is added even then.
    for (int deletions = 0; deletions < 10 && ruleExists(); ++deletions)
        deleteFn();
    const QByteArray utf8 = path.toUtf8(); // owned by us, alive for the call only
    addFn(utf8.constData());
}

} // namespace

void ensureFirewallRulesWithHelperLibrary(const QString &singBoxPath, const QString &xrayPath)
{
    // Static, so the library stays loaded between calls; a failed load is tried again on the next
    // call.
    static QLibrary library(helperLibraryPath());
    if (!library.isLoaded() && !library.load())
        throw std::runtime_error(library.errorString().toStdString());
    ensureRule(library, "CheckFirewallRule", "DeleteFirewallRule", "AddFirewallRule", singBoxPath);
    ensureRule(library, "CheckXrayFirewallRule", "DeleteXrayFirewallRule", "AddXrayFirewallRule", xrayPath);
}
