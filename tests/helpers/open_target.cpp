// open_target.cpp: an application that "--open" starts when nobody listens. It takes no
// arguments (the launcher passes none): OPEN_TARGET_PIPE names the pipe it serves, once.
// OPEN_TARGET_OUT receives three lines: its command line, its working directory, and the
// line it read from the pipe.
#include <windows.h>

#include <fstream>
#include <string>

#include "launcher/core/text.h"

static std::wstring env(const wchar_t* name) {
    wchar_t value[4096];
    const DWORD n = GetEnvironmentVariableW(name, value, 4096);
    return n > 0 && n < 4096 ? std::wstring(value, n) : std::wstring();
}

int wmain(int, wchar_t**) {
    const std::wstring pipe_name = env(L"OPEN_TARGET_PIPE");
    const std::wstring out_path = env(L"OPEN_TARGET_OUT");
    if (out_path.empty()) return 2;

    std::string line;
    if (!pipe_name.empty()) {
        // Late on purpose: the launcher must keep offering until somebody listens.
        Sleep(400);
        HANDLE pipe = CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096,
                                       4096, 0, nullptr);
        if (pipe == INVALID_HANDLE_VALUE) return 3;
        if (ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
            char buf[4096];
            DWORD n = 0;
            while (line.find('\n') == std::string::npos && ReadFile(pipe, buf, sizeof buf, &n, nullptr) && n)
                line.append(buf, n);
        }
        CloseHandle(pipe);
    }

    wchar_t cwd[MAX_PATH * 4];
    const DWORD n = GetCurrentDirectoryW(MAX_PATH * 4, cwd);
    const std::wstring temp = out_path + L".part";
    {
        std::ofstream out(temp.c_str(), std::ios::binary);
        out << to_utf8(GetCommandLineW()) << "\n" << to_utf8(std::wstring(cwd, n)) << "\n" << line;
    }
    MoveFileExW(temp.c_str(), out_path.c_str(), MOVEFILE_REPLACE_EXISTING);
    return 0;
}
