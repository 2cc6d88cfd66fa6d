/*
 * On Windows, hooks into process creation and replaces the application name and command line with
 * ones built from the program and arguments as they stand at the call, so later changes to them
 * are not picked up. Elsewhere it does nothing.
 */
#include "platform/exact_start.h"

#include <QProcess>

#ifdef Q_OS_WIN
#include "platform/windows/native/process_launch.h"

#include <QDir>

#include <memory>
#include <string>
#include <vector>

void startExactly(QProcess &process)
{
    // Both texts live as long as the modifier, which QProcess keeps until the next start.
    const auto application = std::make_shared<std::wstring>(QDir::toNativeSeparators(process.program()).toStdWString());
    std::vector<std::wstring> arguments;
    for (const QString &argument : process.arguments())
        arguments.push_back(argument.toStdWString());
    const auto line = std::make_shared<std::wstring>(win_native::commandLine(*application, arguments));
    process.setCreateProcessArgumentsModifier([application, line](QProcess::CreateProcessArguments *start) {
        start->applicationName = application->c_str();
        // data() because this field is a writable pointer: CreateProcessW may modify the command
        // line in place.
        start->arguments = line->data();
    });
}
#else
void startExactly(QProcess &) {}
#endif
