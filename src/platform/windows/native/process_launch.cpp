/*
 * Starts programs by absolute path without a shell, and can run one to its end while collecting
 * its output. Both ways pass through create, which builds the quoted command line and calls
 * CreateProcessW. startProcess hands the running process to the caller, whereas runToCompletion
 * ties it to a job, drains its standard output on a second thread and enforces a time limit. There
 * the order matters: the parent's write end is closed and the job ended before the drain thread is
 * joined, which could otherwise wait forever.
 */
#include "platform/windows/native/process_launch.h"

#include "platform/windows/native/win_text.h"

#include <algorithm>
#include <thread>

namespace win_native {

std::wstring quoteArgument(const std::wstring &argument)
{
    // An empty argument has to be quoted, or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    // Backslashes are literal except before a quote: there each one is doubled, and the quote escaped.
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // One backslash before a quote becomes three and the quote: two are read back as a
            // literal backslash, the third escapes the quote.
            quoted.append(backslashes * 2 + 1, L'\\');
            quoted += L'"';
        } else {
            quoted.append(backslashes, L'\\');
            quoted += c;
        }
        backslashes = 0;
    }
    // Before the closing quote.
    quoted.append(backslashes * 2, L'\\');
    quoted += L'"';
    return quoted;
}

std::wstring commandLine(const std::filesystem::path &program, const std::vector<std::wstring> &arguments)
{
    // A file name holds no quote, so the program's name is simply enclosed (argv[0] takes no escapes).
    std::wstring line = L"\"" + program.wstring() + L"\"";
    for (const std::wstring &argument : arguments)
        line += L" " + quoteArgument(argument);
    return line;
}

namespace {

std::expected<PROCESS_INFORMATION, std::wstring> create(const std::filesystem::path &program,
                                                        const std::vector<std::wstring> &arguments, DWORD flags,
                                                        STARTUPINFOW &startup, bool inheritHandles)
{
    if (!program.is_absolute())
        return std::unexpected(L"not an absolute path: " + program.wstring());
    // CreateProcessW may write to the command line, so it gets a modifiable buffer of its own.
    std::wstring line = commandLine(program, arguments);
    PROCESS_INFORMATION info{};
    // The program is named as the application: nothing is looked up, no shell reads the line.
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, inheritHandles,
                        flags | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &info))
        return std::unexpected(errorText(GetLastError()));
    return info;
}

} // namespace

std::expected<StartedProcess, std::wstring> startProcess(const std::filesystem::path &program,
                                                         const std::vector<std::wstring> &arguments)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    auto info = create(program, arguments, 0, startup, false);
    if (!info)
        return std::unexpected(info.error());
    // Closing the thread handle does not affect the running program; the process handle goes to
    // the caller.
    CloseHandle(info->hThread);
    return StartedProcess{UniqueHandle(info->hProcess), info->dwProcessId};
}

std::expected<ProcessRun, std::wstring> runToCompletion(const std::filesystem::path &program,
                                                        const std::vector<std::wstring> &arguments,
                                                        std::chrono::milliseconds limit, std::size_t outputLimit)
{
    UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
    if (!job)
        return std::unexpected(L"cannot create a job: " + errorText(GetLastError()));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // Any exit from runToCompletion that destroys job also ends the processes in it.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
        return std::unexpected(L"cannot set up the job: " + errorText(GetLastError()));

    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0))
        return std::unexpected(L"cannot create a pipe: " + errorText(GetLastError()));
    UniqueHandle reader(readEnd), writer(writeEnd);
    // CreatePipe made both ends inheritable, but the child should get only the write end.
    SetHandleInformation(reader.get(), HANDLE_FLAG_INHERIT, 0);
    UniqueHandle nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                 OPEN_EXISTING, 0, nullptr));

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul.get();
    startup.hStdOutput = writer.get();
    startup.hStdError = nul.get();
    // Suspended until it is in the job, so nothing it starts can escape the job.
    auto info = create(program, arguments, CREATE_SUSPENDED | CREATE_NO_WINDOW, startup, true);
    if (!info)
        return std::unexpected(info.error());
    UniqueHandle process(info->hProcess), thread(info->hThread);
    if (!AssignProcessToJobObject(job.get(), process.get())) {
        const DWORD error = GetLastError();
        // The program is still suspended and outside the job, so closing the job would not end it.
        TerminateProcess(process.get(), 1);
        return std::unexpected(L"cannot put the program in its job: " + errorText(error));
    }
    ResumeThread(thread.get());
    // While this copy of the write end stays open, ReadFile never reports the end of the pipe and
    // the join below would hang.
    writer.reset();
    nul.reset();

    ProcessRun run;
    // With outputLimit 5000, a second full block of 4096 adds only 904 bytes, and later blocks add
    // none.
    std::thread drain([&run, &reader, outputLimit] {
        char block[4096];
        DWORD n = 0;
        // Read to the end even past the limit, so the program never blocks on a full pipe.
        while (ReadFile(reader.get(), block, sizeof block, &n, nullptr) && n > 0)
            run.output.append(block, std::min<std::size_t>(n, outputLimit - std::min(outputLimit, run.output.size())));
    });
    const DWORD waited = WaitForSingleObject(process.get(), DWORD(std::max<long long>(0, limit.count())));
    // A failed wait counts as a timeout too; in both cases exitCode keeps its initial value.
    run.timedOut = waited != WAIT_OBJECT_0;
    if (run.timedOut) {
        TerminateJobObject(job.get(), 1);
        WaitForSingleObject(process.get(), 5000);
    } else {
        GetExitCodeProcess(process.get(), &run.exitCode);
    }
    // Leftovers of the program go with it; their ends of the pipe close, and the drain ends.
    TerminateJobObject(job.get(), 1);
    job.reset();
    // The thread writes to run.output through a reference, so it must end before run is returned.
    drain.join();
    return run;
}

std::filesystem::path systemProgram(const std::wstring &relative)
{
    wchar_t folder[MAX_PATH];
    const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    // On failure n is 0, and for a short buffer it is the size needed; either way the folder is
    // empty and the path stays relative, which create refuses.
    return std::filesystem::path(std::wstring(folder, n < MAX_PATH ? n : 0)) / relative;
}

} // namespace win_native
