// The child program of the Windows tests. Modes:
//   args <file> <arguments…>      writes the arguments it received to <file>, UTF-8, each followed by NUL
//   sleep <ms>                    sleeps, then exits 0
//   exit <code>                   exits with that code, after writing "bye" to standard output
//   spawn <ms>                    starts "sleep 600000" of itself, prints its id, sleeps <ms>
//   parent <dll> assign|keep      starts "sleep 600000" of itself, ties it to the helper DLL's job (assign)
//                                 or not (keep), prints its id and then sleeps until it is ended

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string utf8(const wchar_t *text)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n), '\0'); // keeps the NUL
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

DWORD startSleeper(PROCESS_INFORMATION *info)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self) + L"\" sleep 600000";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, info))
        return 0;
    return info->dwProcessId;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc < 2)
        return 2;
    const std::wstring mode = argv[1];
    if (mode == L"args" && argc >= 3) {
        FILE *out = _wfopen(argv[2], L"wb");
        if (!out)
            return 3;
        for (int i = 3; i < argc; ++i) {
            const std::string arg = utf8(argv[i]);
            std::fwrite(arg.data(), 1, arg.size(), out);
        }
        std::fclose(out);
        return 0;
    }
    if (mode == L"sleep" && argc >= 3) {
        Sleep(DWORD(_wtoi(argv[2])));
        return 0;
    }
    if (mode == L"exit" && argc >= 3) {
        std::printf("bye\n");
        std::fflush(stdout);
        return _wtoi(argv[2]);
    }
    if (mode == L"spawn" && argc >= 3) {
        PROCESS_INFORMATION info{};
        std::printf("%lu\n", static_cast<unsigned long>(startSleeper(&info)));
        std::fflush(stdout);
        Sleep(DWORD(_wtoi(argv[2])));
        return 0;
    }
    if (mode == L"parent" && argc >= 4) {
        PROCESS_INFORMATION info{};
        const DWORD id = startSleeper(&info);
        if (std::wstring(argv[3]) == L"assign") {
            HMODULE dll = LoadLibraryW(argv[2]);
            using Assign = char *(*)(int);
            using Free = void (*)(char *);
            auto assign =
                dll ? reinterpret_cast<Assign>(reinterpret_cast<void *>(GetProcAddress(dll, "AssignToJobObject")))
                    : nullptr;
            auto release =
                dll ? reinterpret_cast<Free>(reinterpret_cast<void *>(GetProcAddress(dll, "FreeString"))) : nullptr;
            if (!assign || !release)
                return 4;
            char *answer = assign(int(id));
            const bool failed = !answer || std::string(answer).find("Error") != std::string::npos;
            release(answer);
            if (failed)
                return 5;
        }
        std::printf("%lu\n", static_cast<unsigned long>(id));
        std::fflush(stdout);
        Sleep(INFINITE);
    }
    return 2;
}
