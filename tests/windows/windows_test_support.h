#pragma once

#include "platform/windows/native/unique_handle.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

namespace windows_test {

// The folder of the test runner: the child program and lib_win/ lie there.
std::filesystem::path binFolder();
std::filesystem::path childProgram();
std::filesystem::path helperDll();

// Whether this runs under Wine (ntdll says so), and its version.
bool underWine();
std::string wineVersion();

// A fresh folder in the user's temporary folder, removed with the object.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    const std::filesystem::path &path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

void writeFile(const std::filesystem::path &path, const std::string &bytes);
std::string readFile(const std::filesystem::path &path);

// A process started with its standard output on a pipe, ended (if still running) with the object.
class PipedProcess
{
public:
    explicit PipedProcess(const std::wstring &arguments); // after the child program's own name
    ~PipedProcess();
    // The first line it prints (without the line break); empty when it ends first.
    std::string readLine();
    HANDLE handle() const { return m_process.get(); }

private:
    win_native::UniqueHandle m_process;
    win_native::UniqueHandle m_output;
};

// Whether the process with that id has ended (or ends within `waitMs`).
bool processEnds(DWORD id, DWORD waitMs);
// Ends a process by its id; nothing when it is gone.
void endProcess(DWORD id);

} // namespace windows_test
