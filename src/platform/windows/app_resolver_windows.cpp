/*
 * Adapts the Windows resolver's result to the shared ResolvedApp, carrying over name and path and
 * leaving the third member empty.
 */
#include "platform/app_resolver.h"

#include "platform/windows_app_resolver.h"

std::expected<ResolvedApp, AppResolveError> resolvePickedApp(const QString &pickedPath)
{
    const ResolvedWindowsApp app = resolveWindowsApp(pickedPath);
    return ResolvedApp{app.name, app.path, {}};
}

QStringList appPickerNameFilters() { return {QStringLiteral("Программы (*.exe)")}; }

QString appPickerFolder() { return {}; }
