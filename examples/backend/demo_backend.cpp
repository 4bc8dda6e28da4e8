// demo_backend.cpp: a minimal korvel backend. It creates the pipe, starts the launcher next to
// it on a page, prints every line the launcher sends, sends a few commands and quits.
#include <windows.h>

#include <cstdio>
#include <string>
#include <thread>

#include "launcher/core/command_line.h"
#include "launcher/core/text.h"

static HANDLE pipe = INVALID_HANDLE_VALUE;

static bool write_line(const std::string& line) {
    std::string bytes = line + "\n";
    OVERLAPPED ov{};
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD n = 0;
    BOOL ok = WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &ov);
    ok = (ok || GetLastError() == ERROR_IO_PENDING) && GetOverlappedResult(pipe, &ov, &n, TRUE);
    CloseHandle(ov.hEvent);
    printf("backend>  %s\n", line.c_str());
    fflush(stdout);
    return ok;
}

int wmain(int argc, wchar_t** argv) {
    const std::wstring page = argc > 1 ? argv[1] : L"about:blank";
    const std::wstring name = L"\\\\.\\pipe\\korvel-demo-" + std::to_wstring(GetCurrentProcessId());
    pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 65536,
                            65536, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return 1;

    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring launcher(self);
    launcher = launcher.substr(0, launcher.find_last_of(L"\\/")) + L"\\korvel-launcher.exe";
    std::wstring cmd = quote_arg(launcher) + L" " + quote_arg(page) + L" " + quote_arg(name) + L" \"korvel demo\" 960x640 0.1";
    SetEnvironmentVariableW(L"KORVEL_PIPE_TOKEN", L"demo-token");
    STARTUPINFOW si{sizeof si};
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 1;
    SetEnvironmentVariableW(L"KORVEL_PIPE_TOKEN", nullptr);
    printf("started:  %s\n", to_utf8(cmd).c_str());

    OVERLAPPED ov{};
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD n = 0;
    if (!ConnectNamedPipe(pipe, &ov) && GetLastError() == ERROR_IO_PENDING) GetOverlappedResult(pipe, &ov, &n, TRUE);
    printf("connected\n");

    std::thread reader([] {
        std::string pending;
        char buf[4096];
        OVERLAPPED rov{};
        rov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        for (;;) {
            DWORD got = 0;
            BOOL ok = ReadFile(pipe, buf, sizeof buf, nullptr, &rov);
            if (!((ok || GetLastError() == ERROR_IO_PENDING) && GetOverlappedResult(pipe, &rov, &got, TRUE)) || !got)
                break;
            pending.append(buf, got);
            for (size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
                printf("launcher> %s\n", pending.substr(0, nl).c_str());
                fflush(stdout);
            }
        }
    });

    Sleep(1500);
    write_line("EVAL document.title");
    write_line("TITLE korvel demo, renamed");
    Sleep(1500);
    write_line("QUIT");
    if (WaitForSingleObject(pi.hProcess, 5000) == WAIT_TIMEOUT) {
        printf("closing the pipe\n");
        CancelIoEx(pipe, nullptr);
        DisconnectNamedPipe(pipe);
    }
    WaitForSingleObject(pi.hProcess, 10000);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    printf("launcher exit code %lu\n", code);
    CancelIoEx(pipe, nullptr);
    reader.join();
    return 0;
}
