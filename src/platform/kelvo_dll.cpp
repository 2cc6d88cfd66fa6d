/*
 * Calls the helper library's C exports through function pointers kept in one static Binding. A
 * public method passes its slot to bind(), which has library() open the file if needed and
 * resolves the name once; later calls go straight through the pointer. A failed load, a missing
 * export or a null text surfaces as KelvoDllError.
 */
#include "platform/kelvo_dll.h"

#include "core/utils/win_paths.h"

#include <QLibrary>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using TextFn = char *(*)();
using TextArgFn = char *(*)(const char *);
using AssignFn = char *(*)(std::int32_t);
using FreeFn = void (*)(char *);
using VoidFn = void (*)();

struct Binding {
    std::unique_ptr<QLibrary> dll;
    // Empty selects the usual path from relativeLibraryPath().
    QString pathOverride;
    // A null slot means not resolved yet; bind() fills it.
    FreeFn freeString = nullptr;
    AssignFn assignToJobObject = nullptr;
    VoidFn stopSingBox = nullptr;
    TextFn checkFirewallRule = nullptr;
    TextArgFn addFirewallRule = nullptr;
    TextFn deleteFirewallRule = nullptr;
    TextFn checkXrayFirewallRule = nullptr;
    TextArgFn addXrayFirewallRule = nullptr;
    TextFn deleteXrayFirewallRule = nullptr;
};

Binding &binding()
{
    static Binding b;
    return b;
}

QLibrary &library()
{
    Binding &b = binding();
    if (!b.dll) {
        const QString path =
            b.pathOverride.isEmpty() ? WinPaths::resolve(KelvoDll::relativeLibraryPath()) : b.pathOverride;
        // Held locally until load() succeeds, so a failed load leaves b.dll empty and the next
        // call tries again.
        auto dll = std::make_unique<QLibrary>(path);
        if (!dll->load())
            throw KelvoDllError("Failed to load dynamic library '" + path.toStdString()
                                + "': " + dll->errorString().toStdString());
        b.dll = std::move(dll);
    }
    return *b.dll;
}

// Binds an export on its first use; a failed lookup is not remembered, so it fails again next time.
template <class Fn> Fn bind(Fn &slot, const char *name)
{
    if (!slot) {
        QLibrary &dll = library();
        slot = reinterpret_cast<Fn>(dll.resolve(name));
        if (!slot)
            throw KelvoDllError(std::string("Failed to lookup symbol '") + name
                                + "': " + dll.errorString().toStdString());
    }
    return slot;
}

// A C-heap UTF-8 copy that lives for one call only, freed even when the call throws.
struct CText {
    // The toUtf8() temporary is gone once ptr is initialised, hence the copy.
    explicit CText(const QString &s)
        : ptr(strdup(s.toUtf8().constData()))
    {
    }
    ~CText() { std::free(ptr); }
    CText(const CText &) = delete;
    CText &operator=(const CText &) = delete;
    char *ptr;
};

QString readText(const char *p, const char *what)
{
    // Without this a null would read as an empty text, which ensureRule() would take for "no rule
    // left".
    if (!p)
        throw KelvoDllError(std::string(what) + " returned no text");
    return QString::fromUtf8(p);
}

// Reads a text the library handed over and gives it back for freeing.
QString withClean(char *p)
{
    // Copied before FreeString, since p must not be read afterwards; when readText() throws, p is
    // null and there is nothing to free.
    const QString text = readText(p, "AssignToJobObject");
    bind(binding().freeString, "FreeString")(p);
    return text;
}

void ensureRule(TextFn &check, const char *checkName, TextFn &remove, const char *removeName, TextArgFn &add,
                const char *addName, const QString &path)
{
    constexpr int maxDeletions = 10;
    int deletions = 0;
    // Stops at the first answer other than "true". If the answer stays "true", the check runs
    // eleven times around ten deletions, and the new rule is still added. What a deletion answers
    // is ignored; a failed one just uses up a try.
    while (readText(bind(check, checkName)(), checkName) == QLatin1String("true") && deletions < maxDeletions) {
        bind(remove, removeName)();
        ++deletions;
    }
    CText text(path);
    bind(add, addName)(text.ptr);
}

} // namespace

QString KelvoDll::relativeLibraryPath()
{
#ifdef Q_OS_WIN
    return QStringLiteral("lib_win/kelvovpn.dll");
#else
    return QStringLiteral("lib_win/libkelvovpn.so");
#endif
}

void KelvoDll::assignToJobObject(qint64 pid)
{
    Binding &b = binding();
    const QString answer = withClean(bind(b.assignToJobObject, "AssignToJobObject")(std::int32_t(pid)));
    // The match is case-sensitive and may sit anywhere in the answer. The library's text is
    // already freed here, so throwing leaks nothing.
    if (answer.contains(QLatin1String("Error")))
        throw KelvoDllError("AssignToJobObject failed: " + answer.toStdString());
}

void KelvoDll::stopSingBox() { bind(binding().stopSingBox, "StopSingBox")(); }

void KelvoDll::ensureFirewallRules(const QString &singBoxPath, const QString &xrayPath)
{
    Binding &b = binding();
    // If this throws, the xray rules are left untouched.
    ensureRule(b.checkFirewallRule, "CheckFirewallRule", b.deleteFirewallRule, "DeleteFirewallRule", b.addFirewallRule,
               "AddFirewallRule", singBoxPath);
    ensureRule(b.checkXrayFirewallRule, "CheckXrayFirewallRule", b.deleteXrayFirewallRule, "DeleteXrayFirewallRule",
               b.addXrayFirewallRule, "AddXrayFirewallRule", xrayPath);
}

void KelvoDll::setLibraryPathForTests(const QString &path)
{
    // Reset comes first because it replaces the whole Binding, pathOverride included; the other
    // way round would wipe the new path.
    resetForTests();
    binding().pathOverride = path;
}

void KelvoDll::resetForTests()
{
    // The library stays mapped (its job keeper and statics outlive a reset): destroying a QLibrary
    // never unloads it, only unload() would. Only our handles go.
    binding() = Binding{};
}
