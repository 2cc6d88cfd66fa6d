/*
 * Lets Windows tests run a child program, work with scratch files and check whether processes have
 * ended. Paths to the child and the DLL are derived from the running executable's own folder, so
 * the working directory does not matter. PipedProcess starts the child with its output on a pipe;
 * a test reads a line, often a process id, and can pass that id to processEnds or endProcess.
 */
#include "windows_test_support.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace windows_test {

std::filesystem::path binFolder()
{
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    return std::filesystem::path(std::wstring(self, n)).parent_path();
}

std::filesystem::path childProgram() { return binFolder() / L"kelvo_test_child.exe"; }
std::filesystem::path helperDll() { return binFolder() / L"lib_win" / L"kelvovpn.dll"; }

bool underWine() { return !wineVersion().empty(); }

std::string wineVersion()
{
    using Version = const char *(*)();
    // Wine's ntdll exports this function and Windows' own does not, so a null pointer means real
    // Windows and gives an empty string.
    const auto version = reinterpret_cast<Version>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")));
    return version ? version() : std::string();
}

TempFolder::TempFolder()
{
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    // Process id and counter keep folders apart: the second one in process 812 ends in "812-2".
    // Ids are reused, so leftovers under the same name are removed first.
    static int counter = 0;
    m_path = std::filesystem::path(base)
             / (L"kelvo-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter));
    std::filesystem::remove_all(m_path);
    std::filesystem::create_directories(m_path);
}

TempFolder::~TempFolder()
{
    // With an error code, a file still in use leaves the folder behind instead of throwing from
    // the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

void writeFile(const std::filesystem::path &path, const std::string &bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string readFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

PipedProcess::PipedProcess(const std::wstring &arguments)
{
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0))
        return;
    m_output.reset(readEnd);
    // Closes this process's write end when the constructor returns. If it stayed open, readLine
    // would wait forever on a child that ended without a line break.
    win_native::UniqueHandle writer(writeEnd);
    // The child must inherit only the write end.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    const std::wstring program = childProgram().wstring();
    std::wstring line = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writer.get();
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION info{};
    if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) {
        CloseHandle(info.hThread);
        m_process.reset(info.hProcess);
    }
}

PipedProcess::~PipedProcess()
{
    if (m_process && WaitForSingleObject(m_process.get(), 0) == WAIT_TIMEOUT) {
        TerminateProcess(m_process.get(), 1);
        WaitForSingleObject(m_process.get(), 5000);
    }
}

std::string PipedProcess::readLine()
{
    std::string line;
    char c = 0;
    DWORD n = 0;
    // Reads single bytes so that nothing after the line break is consumed; "bye\r\n" gives "bye".
    while (m_output && ReadFile(m_output.get(), &c, 1, &n, nullptr) && n == 1 && c != '\n')
        if (c != '\r')
            line += c;
    return line;
}

bool processEnds(DWORD id, DWORD waitMs)
{
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
    if (!process)
        return true; // no such process any more
    const bool ended = WaitForSingleObject(process, waitMs) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

void endProcess(DWORD id)
{
    if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id)) {
        TerminateProcess(process, 1);
        // Termination is asynchronous, so this waits up to five seconds for it to complete.
        WaitForSingleObject(process, 5000);
        CloseHandle(process);
    }
}

} // namespace windows_test
