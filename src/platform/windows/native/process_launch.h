#pragma once

#include "platform/windows/native/unique_handle.h"

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

// Starting programs without a shell: the program file itself (never a search of the path or the
// current folder), its arguments quoted so that the C runtime and CommandLineToArgvW hand each back
// exactly as given.
namespace win_native {

// One argument as it must appear on a command line.
std::wstring quoteArgument(const std::wstring &argument);
// The program, then every argument, each quoted where needed.
std::wstring commandLine(const std::filesystem::path &program, const std::vector<std::wstring> &arguments);

struct StartedProcess {
    UniqueHandle process;
    DWORD id = 0;
};

// Starts `program` (an absolute path) with exactly `arguments`. The error is the system's text.
std::expected<StartedProcess, std::wstring> startProcess(const std::filesystem::path &program,
                                                         const std::vector<std::wstring> &arguments);

struct ProcessRun {
    bool timedOut = false;
    DWORD exitCode = 0;
    std::string output; // standard output, at most `outputLimit` bytes
};

// Runs `program` to its end in a job of its own, its window hidden, reading its standard output.
// When it outlives `limit` the job is ended: the program and everything it started (a PowerShell and
// the programs it ran). Whatever the program leaves running when it ends goes with the job too.
std::expected<ProcessRun, std::wstring> runToCompletion(const std::filesystem::path &program,
                                                        const std::vector<std::wstring> &arguments,
                                                        std::chrono::milliseconds limit,
                                                        std::size_t outputLimit = std::size_t(1) << 20);

// The system's own copy of a program in its folder (System32), e.g. "WindowsPowerShell\\v1.0\\powershell.exe".
std::filesystem::path systemProgram(const std::wstring &relative);

} // namespace win_native
